// The main window's KML commands: export to a chosen file and show in the desktop's KML
// viewer, each in the full form (with the navigation points around the flight) and the
// flight-only form. The document itself is the KML writer's (KmlExport.h).
#include "Files.h"
#include "KmlExport.h"
#include "Orvale.h"
#include "VODMainQuery.h"
#include "VODMainTable.h"

namespace {

std::string ShownFile() { return ui::Services().ProgramFolder + "Flightplan.KML"; }

}  // namespace

// The writer reads the result tables as the reports do: all of them are opened for it and
// closed again afterwards, also when writing fails.
bool TMainForm::WriteKmlFile(const std::string& Name, bool Full) {
    bool written = false;
    try {
        OpenReportTables();
        kml::WriteKml(os::Utf8FileName(Name),
                      {Table("FlightPlan"), Table("MainAlt"), Table("Miscellaneous"), &Query("NavQuery")}, Full);
        written = true;
    } catch (const std::exception&) {
        // Reported below, once the tables are closed.
    }
    try {
        CloseReportTables();
    } catch (const std::exception&) {
        // Closing tables that were only read loses nothing.
    }
    if (!written) ui::ShowError("Error!", "Cannot write " + Name);
    return written;
}

namespace {

void ExportTo(TMainForm& Form, bool Full) {
    ui::FileDialogRequest request;
    request.Title = "Save as....";
    request.DefaultExt = "KML";
    request.Filter = "Google Earth file (*.kml)|*.kml";
    request.FileName = Form.PlanName;
    if (const auto chosen = ui::Dialogs().SaveFile(request)) Form.WriteKmlFile(*chosen, Full);
    Form.UpdateCommandState();
}

void Show(TMainForm& Form, bool Full) {
    const std::string file = ShownFile();
    if (Form.WriteKmlFile(file, Full)) {
        ui::Shell().AllowWrittenFile(file);
        ui::Shell().Open(file);
    }
    Form.UpdateCommandState();
}

}  // namespace

void TMainForm::ToKMLfile3D1Click() { ExportTo(*this, true); }
void TMainForm::ExporttoKMLfileflightonly1Click() { ExportTo(*this, false); }
void TMainForm::ShowinGoogleEarth1Click() { Show(*this, true); }
void TMainForm::ShowinGoogleEarthflightonly1Click() { Show(*this, false); }
