// The updater OR84UPDATE: one window whose "Update!" runs the whole update, in the folder of
// the planner it was started from.
#include <QApplication>

#include <exception>

#include "HttpNetworkClient.h"
#include "MsgWnd.h"
#include "QtServices.h"
#include "Services.h"
#include "Unit1.h"
#include "UpdaterVersionTable.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::string folder = ui::ApplicationFolder();
    ui::TQtServices services(folder, "ORVALE 4 PRO Updater");
    ui::ApplyLocale(ui::Locale(), vcl::FormatSettings());
    if (folder.empty()) {
        ui::ShowMessage("The program's folder has a name this program cannot use.");
        return 1;
    }
    HttpNetworkClient client;
    TForm1 form(folder, client, kBuiltInUpdateServer, &UpdaterVersionTable());
    TMessageWindow messageWindow(&form, false);
    form.MessageWindow = &messageWindow;
    try {
        form.FormCreate();
    } catch (const std::exception& e) {
        ui::ShowMessage(e.what());
        return 1;
    }
    form.show();
    return application.exec();
}
