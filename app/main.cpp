// Program entry: the application object, the three windows, the message loop.
#include "app/Program.h"
#include "platform/Application.h"

int main(int argc, char** argv) {
    app::ExitWhenNoDisplay();
    platform::Application application(argc, argv);
    app::DisplayOpened();

    app::Program program;
    program.Show();
    const int result = application.exec();
    return program.ExitStatus(result);
}
