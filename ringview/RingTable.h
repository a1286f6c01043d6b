// SPDX-License-Identifier: GPL-3.0-or-later
// The table of the ring window: one row per encoder in use, worded from the ring model.
//
// The model's state changes with every read (every 20 ms); the table takes it over only when
// refresh() is called (the window does so at most five times a second) and then tells its views
// about the cells whose text changed, so that nothing else is repainted. A row whose encoder's
// state is as at the last refresh is not worded again.
#pragma once

#include "ring/RingModel.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace ringview {

class RingTable : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        Number,
        Serial,
        Mode,
        Steps,
        Turns,
        Speed,
        FaultNumber,
        FaultName,
        StatusBits,
        State,
        Changed,
        ColumnCount
    };
    // How a row's encoder stands, in the order a technician must look at them.
    enum class Standing { Unknown, Ok, Fault, Silent, BusFaultHere };

    // The role the sorting proxy sorts by: numbers as numbers.
    static constexpr int kSortRole = Qt::UserRole + 1;

    explicit RingTable(const ring::RingModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Encoders 1..count are shown.
    void setEncoderCount(int count);
    int encoderCount() const { return static_cast<int>(rows_.size()); }
    // The encoder where the controller places a bus fault; none: no row is marked.
    void setFaultAt(std::optional<int> encoderNumber);
    // Takes over the model's state; returns the rows whose text changed.
    int refresh(const QDateTime& now);

    // The texts a column of words can show under the model's profile (the modes, the fault
    // names, every status bit at once, the standings), for a width that fits the longest; empty
    // for the columns of numbers, which the values read size.
    QStringList wordings(Column column) const;

    Standing standing(int encoderNumber) const;
    QString text(int encoderNumber, Column column) const;
    static int EncoderOfRow(int row) { return row + 1; }

private:
    // What a row's text is made of: equal sources, equal cells.
    struct Source {
        const profile::Profile* profile = nullptr;
        uint32_t word = 0;
        const profile::ModeDef* mode = nullptr;
        bool polled = false, answers = false, faultHere = false;
        bool hasPosition = false, hasSpeed = false;
        int64_t position = 0;
        double stepsPerRevolution = 0, stepsPerSecond = 0, rpm = 0;
        uint32_t fault = 0;
        std::optional<uint32_t> serial;
        bool operator==(const Source&) const = default;
    };
    struct Row {
        QStringList cells; // the cells but the last change
        QVariantList sortKeys;
        Standing standing = Standing::Unknown;
        QDateTime changed;
        QString changedText; // the last change as shown
        Source source;
    };
    Source sourceOf(int encoderNumber) const;
    Row rowOf(int encoderNumber) const;
    // Tells the views about the cells of `columns` (a bit per column) in rows first..last.
    void announce(int first, int last, unsigned columns);

    const ring::RingModel& model_;
    std::vector<Row> rows_;
    std::optional<int> faultAt_;
};

// The word that says how an encoder stands (the row's colour says it too).
QString StandingText(RingTable::Standing standing);

} // namespace ringview
