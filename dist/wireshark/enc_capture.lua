-- SPDX-License-Identifier: GPL-3.0-or-later
-- Wireshark dissector for enc_test capture files (pcap, link type 147 = LINKTYPE_USER0): one
-- packet per call of the board driver's seven functions, as docs/capture.md describes it.
-- Names the function, handle, result code and its meaning, the process-data address and the
-- encoder whose slot it is, the command word by the default encoder profile's names, the
-- diagnostic registers and the mailbox service with its parameters.
--
-- Enable: wireshark -X lua_script:/usr/share/enc-test/wireshark/enc_capture.lua capture.pcap
-- or copy the file into ~/.local/lib/wireshark/plugins/.
-- SPDX-License-Identifier: GPL-3.0-or-later

local proto = Proto("enc_capture", "enc_test driver call")

local functions = {
    [0] = "file header",
    [1] = "DDI_DevOpenNode",
    [2] = "DDI_DevCloseNode",
    [3] = "DDI_DTI_ReadData",
    [4] = "DDI_DTI_WriteData",
    [5] = "DDI_MXI_SndMessage",
    [6] = "DDI_MXI_RcvMessage",
    [7] = "GetIBSDiagnostic",
}

-- The result codes of the driver (0x0Axx), of the firmware in confirmations (0x0Bxx) and the
-- tool's own (0x7Fxx), named as the tool names them. Kept equal to them by a test.
local results = {
    [0x0000] = "success",
    [0x0A01] = "no board answers",
    [0x0A02] = "connection to the board lost",
    [0x0A03] = "invalid handle",
    [0x0A04] = "unknown node name",
    [0x0A05] = "node open by another client",
    [0x0A06] = "bad access mode",
    [0x0A07] = "null argument",
    [0x0A08] = "bad transfer length",
    [0x0A09] = "address beyond the process image",
    [0x0A0A] = "call on the wrong node",
    [0x0A0B] = "mailbox empty",
    [0x0A0C] = "message longer than the buffer",
    [0x0A0D] = "malformed message",
    [0x0A0E] = "mailbox full",
    [0x0A0F] = "request frame not understood",
    [0x0B01] = "no active configuration",
    [0x0B02] = "service not supported",
    [0x0B03] = "parameter not accepted",
    [0x0B04] = "bus fault",
    [0x0B05] = "data transfer running",
    [0x7F01] = "confirmation timed out",
    [0x7F02] = "received parameter count too large",
    [0x7F03] = "parameter count too large to send",
    [0x7F04] = "transfer too long",
}

local services = {
    [0x1303] = "ALARM_STOP_REQUEST",
    [0x9303] = "ALARM_STOP_CONFIRMATION",
    [0x0710] = "CREATE_CONFIGURATION_REQUEST",
    [0x8710] = "CREATE_CONFIGURATION_CONFIRMATION",
    [0x0701] = "START_DATA_TRANSFER_REQUEST",
    [0x8701] = "START_DATA_TRANSFER_CONFIRMATION",
    [0x0351] = "S_READ_VALUE_REQ",
    [0x8351] = "S_READ_VALUE_CONFIRMATION",
}

local status_bits = {
    {0x0080, "READY"}, {0x0040, "ACTIVE"}, {0x0020, "RUN"}, {0x0010, "DETECT"},
    {0x0004, "BUS FAIL"}, {0x0002, "PERIPHERAL FAIL"}, {0x0001, "USER FAIL"},
    {0x0008, "CONTROLLER FAIL"}, {0x2000, "WARN"},
}

-- Command words of the default encoder profile (k3.toml), tried in order; words of one mode
-- (in_mode) only where no word of every mode matches. Kept equal to the profile by a test.
local commands = {
    -- BEGIN commands
    {value = 0x80000000, mask = 0x80000000, name = "Freigabe (Nocken ausführen)", in_mode = "cam"},
    {value = 0x20400000, mask = 0xFFFF0000, name = "Nocken-Konfiguration", operand = {15, 0}, in_mode = "cam"},
    {value = 0x20200000, mask = 0xFFFFFFFF, name = "Nocken-Konfiguration lesen", in_mode = "cam"},
    {value = 0x20200010, mask = 0xFFFFFFF0, name = "Startwert Nocken {} lesen", index = {3, 0}, in_mode = "cam"},
    {value = 0x20200020, mask = 0xFFFFFFF0, name = "Endwert Nocken {} lesen", index = {3, 0}, in_mode = "cam"},
    {value = 0x20200040, mask = 0xFFFFFFFF, name = "Shift_iw lesen", in_mode = "cam"},
    {value = 0x40000000, mask = 0xE0000000, name = "Startwert Nocken {}", operand = {24, 0}, index = {28, 25}, in_mode = "cam"},
    {value = 0x60000000, mask = 0xE0000000, name = "Endwert Nocken {}", operand = {24, 0}, index = {28, 25}, in_mode = "cam"},
    {value = 0x80000000, mask = 0x80000000, name = "Freigabe"},
    {value = 0x38000000, mask = 0xFFFFFFFF, name = "Programmfehler aufheben"},
    {value = 0x40000000, mask = 0xE0000000, name = "NPV initalisiere"},
    {value = 0x60000000, mask = 0xE0000000, name = "VORTA-Preset"},
    {value = 0x20200000, mask = 0xFFFFFFFF, name = "read out stop"},
    {value = 0x20202000, mask = 0xFFFFFFFF, name = "Testmodus aus"},
    {value = 0x20202001, mask = 0xFFFFFFFF, name = "Testmodus an"},
    {value = 0x20210000, mask = 0xFFFFFFFF, name = "Seriennummer auslesen"},
    {value = 0x20210001, mask = 0xFFFFFFFF, name = "Schritte auslesen"},
    {value = 0x20210002, mask = 0xFFFFFFFF, name = "Umdrehungen auslesen"},
    {value = 0x20210003, mask = 0xFFFFFFFF, name = "Complement auslesen"},
    {value = 0x20210004, mask = 0xFFFFFFFF, name = "Presetwert auslesen"},
    {value = 0x20210005, mask = 0xFFFFFFFF, name = "Nullpunktverschiebung auslesen"},
    {value = 0x20210006, mask = 0xFFFFFFFF, name = "Preset-Flag auslesen"},
    {value = 0x20210007, mask = 0xFFFFFFFF, name = "Softwareversion"},
    {value = 0x20210008, mask = 0xFFFFFFFF, name = "Betriebszeit"},
    {value = 0x20210009, mask = 0xFFFFFFFF, name = "K3"},
    {value = 0x2021000D, mask = 0xFFFF000F, name = "OPC-Register auslesen {}", index = {15, 4}},
    {value = 0x2021000E, mask = 0xFFFF000F, name = "EEPROM Adresse auslesen {}", index = {15, 4}},
    {value = 0x2021000F, mask = 0xFFFFFFFF, name = "höchste genutzte EEPROM Adresse"},
    {value = 0x20400000, mask = 0xFFFFFFFF, name = "Positionsmodus"},
    {value = 0x20400001, mask = 0xFFFFFFFF, name = "Geschwindigkeitsmodus"},
    {value = 0x20800000, mask = 0xFFFFFFFF, name = "Nockenmodus verlassen"},
    {value = 0x20800000, mask = 0xFFFFFFF0, name = "Nockenprogramm", operand = {3, 0}},
    {value = 0x20100000, mask = 0xFFFF0000, name = "Shift_iw setzen", operand = {15, 0}},
    {value = 0x02000000, mask = 0xFE000000, name = "Auflösung: Schritte", operand = {24, 0}},
    {value = 0x04000000, mask = 0xFE000000, name = "Auflösung: Anzahl Umdrehungen", operand = {24, 0}},
    {value = 0x06000003, mask = 0xFFFFFFFF, name = "Drehrichtung rechts"},
    {value = 0x06000004, mask = 0xFFFFFFFF, name = "Drehrichtung links"},
    {value = 0x08000000, mask = 0xFE000000, name = "Preset-Wert", operand = {24, 0}},
    {value = 0x0A000000, mask = 0xFE000000, name = "Nullpunktverschiebung", operand = {24, 0}},
    {value = 0x0E000000, mask = 0xFFFFFFFF, name = "Rücksetzen"},
    -- END commands
}

local f = proto.fields
f.version = ProtoField.uint8("enc_capture.version", "Format version")
f.func = ProtoField.uint8("enc_capture.function", "Function", base.DEC, functions)
f.func_name = ProtoField.string("enc_capture.function_name", "Function name")
f.flags = ProtoField.uint16("enc_capture.flags", "Flags", base.HEX)
f.handle = ProtoField.int32("enc_capture.handle", "Handle")
f.result = ProtoField.uint32("enc_capture.result", "Result code", base.HEX)
f.meaning = ProtoField.string("enc_capture.result_meaning", "Result")
f.magic = ProtoField.string("enc_capture.magic", "Magic")
f.wall = ProtoField.int64("enc_capture.wall_clock_ns", "Wall-clock time, ns")
f.mono = ProtoField.int64("enc_capture.monotonic_ns", "Monotonic time, ns")
f.program = ProtoField.string("enc_capture.program", "Program")
f.note = ProtoField.string("enc_capture.note", "Note")
f.access = ProtoField.int32("enc_capture.access_mode", "Access mode")
f.node = ProtoField.string("enc_capture.node", "Node name")
f.length = ProtoField.uint16("enc_capture.length", "Length, bytes")
f.address = ProtoField.uint16("enc_capture.address", "Byte address", base.HEX)
f.reserved = ProtoField.uint16("enc_capture.reserved", "Reserved", base.HEX)
f.encoder = ProtoField.uint16("enc_capture.encoder", "Encoder slot")
f.word = ProtoField.uint32("enc_capture.word", "Word", base.HEX)
f.command = ProtoField.string("enc_capture.command", "Command")
f.data = ProtoField.bytes("enc_capture.data", "Data")
f.service = ProtoField.uint16("enc_capture.service", "Service", base.HEX, services)
f.service_name = ProtoField.string("enc_capture.service_name", "Service name")
f.count = ProtoField.uint16("enc_capture.parameter_count", "Parameter count")
f.parameter = ProtoField.uint16("enc_capture.parameter", "Parameter", base.HEX)
f.confirmation = ProtoField.string("enc_capture.confirmation", "Confirmation")
f.status = ProtoField.uint16("enc_capture.status", "Diagnostic status", base.HEX)
f.status_bits = ProtoField.string("enc_capture.status_bits", "Status bits")
f.diag_parameter = ProtoField.uint16("enc_capture.diagnostic_parameter", "Diagnostic parameter", base.HEX)
f.segment = ProtoField.uint8("enc_capture.segment", "Segment")
f.position = ProtoField.uint8("enc_capture.position", "Position")
f.repeats = ProtoField.uint32("enc_capture.repeats", "Repeated")
f.repeat_span = ProtoField.uint64("enc_capture.repeat_span_ns", "Until the last repeat, ns")

local function bits(word, range)
    local high, low = range[1], range[2]
    return bit32.extract(word, low, high - low + 1)
end

-- The command word's name as the profile gives it: index bits into "{}", operand after it.
local function command_name(word)
    for pass = 1, 2 do
        for _, c in ipairs(commands) do
            local general = c.in_mode == nil
            if (pass == 1) == general and bit32.band(word, c.mask) == c.value then
                local name = c.name
                if c.index then
                    name = name:gsub("{}", tostring(bits(word, c.index)))
                end
                if c.operand then
                    name = name .. " " .. tostring(bits(word, c.operand))
                end
                if not general then
                    name = name .. " (" .. c.in_mode .. ")"
                end
                return name
            end
        end
    end
    return string.format("unbekanntes Kommando %08X", word)
end

-- Text of the capture (program, note, node name: they come from the field) as Wireshark shows a
-- string field: up to the first NUL, bytes that are not UTF-8 as U+FFFD, control characters as
-- escapes (\n, \033, \u0085), so that the Info column shows what the tree shows.
local escapes = {[7] = "\\a", [8] = "\\b", [9] = "\\t", [10] = "\\n", [11] = "\\v", [12] = "\\f", [13] = "\\r"}

local function shown_text(range)
    local text = range:string(ENC_UTF_8)
    local nul = text:find("\0", 1, true)
    if nul then
        text = text:sub(1, nul - 1)
    end
    text = text:gsub("\194([\128-\159])", function(c)
        return string.format("\\u%04X", c:byte())
    end)
    return (text:gsub("[%c]", function(c)
        local b = c:byte()
        return escapes[b] or string.format("\\%03o", b)
    end))
end

local function result_text(code)
    return results[code] or "unknown result code"
end

-- The encoder slots (4 bytes each) that a transfer of `length` bytes at byte `address` covers,
-- in order: {encoder, offset into the transfer, size of the part of the slot it holds}. The tool
-- reads and writes neighbouring encoders in one call.
local function slots(address, length)
    local list = {}
    local at = address
    while at < address + length do
        local stop = math.min(address + length, (math.floor(at / 4) + 1) * 4)
        list[#list + 1] = {encoder = math.floor(at / 4) + 1, offset = at - address, size = stop - at}
        at = stop
    end
    return list
end

-- "encoder 2" or "encoders 1–3": the slots of a transfer, for the Info column.
local function slot_range(address, length)
    local list = slots(address, length)
    if #list <= 1 then
        return string.format("encoder %d", math.floor(address / 4) + 1)
    end
    return string.format("encoders %d–%d", list[1].encoder, list[#list].encoder)
end

-- The buffer of a transfer, one subtree per encoder slot with its word (and, written, its command
-- by name). Returns what each slot holds in a few words: the command, or the in word read.
local function dissect_words(buffer, offset, tree, address, writing)
    local length = buffer:len() - offset
    local shown = {}
    if length <= 0 then
        return shown
    end
    tree:add(f.data, buffer(offset, length))
    for _, s in ipairs(slots(address, length)) do
        local range = buffer(offset + s.offset, s.size)
        local slot = tree:add(f.encoder, range, s.encoder)
        local text
        if s.size < 4 then
            text = string.format("%d of its 4 bytes", s.size)
        elseif writing then
            text = command_name(range:uint())
            slot:add(f.word, range)
            slot:add(f.command, range, text)
        else
            text = string.format("%08X", range:uint())
            slot:add(f.word, range)
        end
        slot:append_text(": " .. ((writing or s.size < 4) and text or "in word " .. text))
        shown[#shown + 1] = text
    end
    return shown
end

local function dissect_message(buffer, offset, tree, info)
    if buffer:len() - offset < 4 then
        return ""
    end
    local code = buffer(offset, 2):uint()
    local count = buffer(offset + 2, 2):uint()
    local name = services[code] or string.format("service %04X", code)
    local message = tree:add(f.service, buffer(offset, 2))
    tree:add(f.service_name, buffer(offset, 2), name)
    tree:add(f.count, buffer(offset + 2, 2))
    local text = name
    for k = 1, count do
        local at = offset + 2 + 2 * k
        if at + 2 > buffer:len() then
            break
        end
        local item = tree:add(f.parameter, buffer(at, 2))
        item:prepend_text(string.format("[%d] ", k))
        text = text .. string.format(" %04X", buffer(at, 2):uint())
    end
    if bit32.band(code, 0x8000) ~= 0 and count >= 1 then
        local first = buffer(offset + 4, 2):uint()
        local verdict = first == 0 and "positive" or string.format("negative, %04X: %s", first, result_text(first))
        tree:add(f.confirmation, buffer(offset + 4, 2), verdict)
        text = text .. " (" .. verdict .. ")"
    end
    return text
end

function proto.dissector(whole, pinfo, root)
    if whole:len() < 12 then
        return 0
    end
    pinfo.cols.protocol = "ENC"
    local tree = root:add(proto, whole())
    -- Flag 1: the record ends with the count of identical calls merged into it.
    local buffer = whole
    local repeats = nil
    if bit32.band(whole(2, 2):le_uint(), 1) ~= 0 and whole:len() >= 24 then
        local stop = whole:len() - 12
        tree:add_le(f.repeats, whole(stop, 4))
        tree:add_le(f.repeat_span, whole(stop + 4, 8))
        repeats = whole(stop, 4):le_uint()
        buffer = whole(0, stop):tvb()
    end
    local fn = buffer(1, 1):uint()
    local name = functions[fn] or string.format("function %d", fn)
    tree:add(f.version, buffer(0, 1))
    tree:add(f.func, buffer(1, 1))
    tree:add(f.func_name, buffer(1, 1), name)
    tree:add_le(f.flags, buffer(2, 2))
    local handle = buffer(4, 4):le_int()
    local result = buffer(8, 4):le_uint()
    local info = name
    if fn == 0 then
        if buffer:len() >= 40 then
            tree:add(f.magic, buffer(12, 8))
            tree:add_le(f.wall, buffer(20, 8))
            tree:add_le(f.mono, buffer(28, 8))
            local at = 36
            local program_length = buffer(at, 2):le_uint()
            local program = buffer(at + 2, program_length)
            tree:add_packet_field(f.program, program, ENC_UTF_8)
            at = at + 2 + program_length
            local note = buffer(at + 2, buffer(at, 2):le_uint())
            tree:add_packet_field(f.note, note, ENC_UTF_8)
            info = "file header: " .. shown_text(program) .. ", " .. shown_text(note)
        end
        pinfo.cols.info = info
        tree:append_text(", " .. info)
        return buffer:len()
    end
    tree:add_le(f.handle, buffer(4, 4))
    tree:add_le(f.result, buffer(8, 4))
    tree:add(f.meaning, buffer(8, 4), result_text(result))
    info = info .. string.format(" handle %d", handle)
    local body = tree
    if fn == 1 and buffer:len() >= 17 then
        tree:add_le(f.access, buffer(12, 4))
        local length = buffer(16, 1):uint()
        tree:add_packet_field(f.node, buffer(17, length), ENC_UTF_8)
        info = name .. " " .. shown_text(buffer(17, length)) .. string.format(" -> handle %d", handle)
    elseif fn >= 3 and fn <= 6 and buffer:len() >= 18 then
        if fn <= 4 then
            tree:add_le(f.length, buffer(12, 2))
            tree:add_le(f.address, buffer(14, 2))
            tree:add_le(f.reserved, buffer(16, 2))
            local address = buffer(14, 2):le_uint()
            local length = buffer(12, 2):le_uint()
            local shown = dissect_words(buffer, 18, tree, address, fn == 4)
            info = info .. string.format(" address %02X ", address) .. slot_range(address, length)
            -- Each slot's command of a write; a read's in word only when it reads one encoder
            -- (the ring window's read of all 64 would not fit the column).
            if #shown > 0 and (fn == 4 or #shown == 1) then
                info = info .. ": " .. table.concat(shown, ", ")
            end
        else
            tree:add_le(f.reserved, buffer(12, 2))
            tree:add_le(f.length, buffer(14, 2))
            tree:add_le(f.reserved, buffer(16, 2))
            local text = dissect_message(buffer, 18, tree, info)
            if text ~= "" then
                info = info .. ": " .. text
            end
        end
    elseif fn == 7 and buffer:len() >= 16 then
        local status = buffer(12, 2):le_uint()
        local parameter = buffer(14, 2):le_uint()
        tree:add_le(f.status, buffer(12, 2))
        local set = {}
        for _, b in ipairs(status_bits) do
            if bit32.band(status, b[1]) ~= 0 then
                set[#set + 1] = b[2]
            end
        end
        tree:add(f.status_bits, buffer(12, 2), table.concat(set, ", "))
        tree:add_le(f.diag_parameter, buffer(14, 2))
        tree:add(f.segment, buffer(15, 1))
        tree:add(f.position, buffer(14, 1))
        info = info .. string.format(": status %04X (%s) parameter %04X", status, table.concat(set, ", "), parameter)
    end
    if result ~= 0 then
        info = info .. string.format(" -> %04X %s", result, result_text(result))
    end
    if repeats then
        info = info .. string.format(" (and %d times more)", repeats)
    end
    pinfo.cols.info = info
    tree:append_text(", " .. info)
    return whole:len()
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER0, proto)
