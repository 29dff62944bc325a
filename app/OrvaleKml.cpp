// The main window's KML commands: export to a chosen file and show in the desktop's KML
// viewer, each in the full form (with the navigation points around the flight) and the
// flight-only form. The document itself is the KML writer's (KmlExport.h).
#include <vector>

#include "Files.h"
#include "KmlExport.h"
#include "Orvale.h"
#include "VODMainQuery.h"
#include "VODMainTable.h"

namespace {

// The result tables the writer reads, opened for the export when they are closed and
// closed again afterwards.
class TOpenedTables {
public:
    explicit TOpenedTables(const std::vector<vcl::TDataSet*>& Tables) {
        try {
            for (vcl::TDataSet* table : Tables)
                if (!table->Active()) {
                    table->Open();
                    opened_.push_back(table);
                }
        } catch (...) {
            CloseOpened();
            throw;
        }
    }
    ~TOpenedTables() { CloseOpened(); }

private:
    void CloseOpened() noexcept {
        for (vcl::TDataSet* table : opened_) {
            try {
                table->Close();
            } catch (...) {
                // Closing a table that was only read loses nothing.
            }
        }
        opened_.clear();
    }

    std::vector<vcl::TDataSet*> opened_;
};

std::string ShownFile() { return ui::Services().ProgramFolder + "Flightplan.KML"; }

}  // namespace

bool TMainForm::WriteKmlFile(const std::string& Name, bool Full) {
    try {
        TACRTable &plan = Table("FlightPlan"), &alternates = Table("MainAlt"), &misc = Table("Miscellaneous");
        TOpenedTables opened({&plan, &alternates, &misc});
        kml::WriteKml(os::Utf8FileName(Name), {plan, alternates, misc, &Query("NavQuery")}, Full);
        return true;
    } catch (const std::exception&) {
        ui::ShowError("Error!", "Cannot write " + Name);
        return false;
    }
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
