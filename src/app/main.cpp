#include "app/application.h"
#include "app/mainform.h"

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TMainForm form;
    form.show();
    // Without a window manager nothing else would make it the active window.
    form.activateWindow();
    return app.exec();
}
