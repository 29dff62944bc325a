// The main window's ATS command: the ICAO or the FAA flight-plan form, chosen by the ATS
// template's path, and shown again for as long as the user picks another template inside it.
#include <memory>

#include "AtsForms.h"
#include "EventRules.h"
#include "OR8Properties.h"
#include "Orvale.h"

namespace {

// The file's name without folder and extension.
std::string StemOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// The flag is cleared before every showing (the form clears it as well), so a form that
// failed to show cannot make the command show it again for ever.
void TMainForm::ATCBtnClick() {
    do {
        AtsFormReopen = false;
        std::unique_ptr<TAtsFlightplanForm> form;
        if (AtsFormPath.find("FAA") != std::string::npos) form = std::make_unique<TFAA_Flightplan>(this, *this);
        else form = std::make_unique<TICAO_Flightplan>(this, *this);
        ui::Modal().ShowModal(*form);
    } while (AtsFormReopen);
}

void TMainForm::SetAtsTemplatePath(const std::string& Path) {
    AtsFormPath = Path;
    if (PropertiesForm == nullptr) return;
    PropertiesForm->AtsFormPath = Path;
    ui::SetText(PropertiesForm->AtsFormName, StemOf(Path));
}
