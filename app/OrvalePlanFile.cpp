// The stored flight plans of the main window: New, Open (as stored or reversed) and Save
// and Save as, through the RouteFile table and the flight-plan picker.
//
// A plan's name is its RouteFile key, a fixed text of 20 characters: the name prompt takes
// no more, and a key search cuts its value the same way, so a longer name finds the row it
// was stored as. A Save stopped by a number that does not convert cancels its row at once:
// no half-written row stays pending for a later command to post.
#include <QCheckBox>
#include <QLineEdit>

#include "Cp1252Text.h"
#include "DataBases.h"
#include "EventRules.h"
#include "FindAcft.h"
#include "Orvale.h"
#include "SysUtils.h"

namespace {

constexpr std::size_t kPlanNameLength = 20;

// An integer field of the plan: the field's whole number, 0 when empty; any other text
// raises the parser's EConvertError.
int PlanNumber(const QLineEdit* field) {
    const std::string text = ui::Text(field);
    return text.empty() ? 0 : vcl::StrToInt(text);
}

std::string Stored(TACRTable& table, const char* field) { return vcl::TrimRight(table.FieldByName(field)->AsString()); }

}  // namespace

// Save1 being enabled stands for a plan worth saving. With nothing to save the answer is false
// without a question, the same as a No, so callers simply carry on either way.
bool TMainForm::AskToSaveChangedPlan() {
    if (!Command("Save1")->isEnabled()) return false;
    return ui::Messages().Ask({"Oops!", "The current flightplan is changed!\nDo you want to save it?",
                               ui::MessageButtons::YesNo, ui::MessageAnswer::Yes}) == ui::MessageAnswer::Yes;
}

void TMainForm::New1Click() {
    if (WeatherFetching) return;
    // The save reads PlanName and the fields, so it has to run before they are cleared. An error
    // it raises, such as a number that does not convert, leaves this method here, and the typed
    // plan stays on screen.
    if (AskToSaveChangedPlan()) SaveFlightPlanBtnClick();
    for (QLineEdit* field : {From, Route, To, FL, AppFL, AppTime, Alt1, FL1, AppFL1, AppTime1, Alt2, FL2, AppFL2,
                             AppTime2, Load, Fuel})
        ui::SetText(field, "");
    ui::SetText(WD, "0");
    ui::SetText(WV, "0");
    for (QLineEdit* field : {XAlt1, XAlt2, XAlt3, XAlt4, XAlt5}) ui::SetText(field, "");
    PlanName.clear();
    setWindowTitle("ORVALE 4.1 for Windows");
    Command("SaveFlightPlanBtn")->setEnabled(false);
    Command("Save1")->setEnabled(false);
    PlanChanged = false;
    Calculating = false;
    DepartureWeatherDone = DestinationWeatherDone = Alternate1WeatherDone = Alternate2WeatherDone =
        ExtraAltWeatherDone = true;
    UpdateCommandState();
}

void TMainForm::OpenFlightPlanBtnClick() {
    if (WeatherFetching) return;
    if (AskToSaveChangedPlan()) SaveFlightPlanBtnClick();
    TFindRouteForm picker(this, *this);
    if (ui::Modal().ShowModal(picker) != ui::mrOk) {
        UpdateCommandState();
        return;
    }
    // The picker hands back no name or key: the chosen plan is the row the Route table stands on
    // when it closes with mrOk.
    TACRTable& plans = *DataModule1->Route;
    const bool reversed = picker.Reverse->isChecked();
    PlanName = Stored(plans, "Name");
    // The suffix and PlanReversed keep the reversed plan apart from the stored one: Save then
    // prompts instead of writing straight over the row. ESSA-EKCH becomes "ESSA-EKCH - reversed",
    // which just fills the 20 characters of a key.
    if (reversed) PlanName += " - reversed";
    PlanReversed = reversed;
    setWindowTitle(ui::ToQString(CaptionPrefix + PlanName));

    ui::SetText(From, Stored(plans, "Dep"));
    // Nrpts holds the index of the last route point, not a count: 0 is one point and -1 is none.
    // Text that is not a number also gives -1, and Route is then shown empty whatever its field
    // holds.
    int lastIndex = -1;
    if (!vcl::TryStrToInt(vcl::Trim(Stored(plans, "Nrpts")), lastIndex)) lastIndex = -1;
    RouteState.LastRoutePointIndex = lastIndex;
    ui::SetText(Route, lastIndex < 0 ? std::string() : plans.FieldByName("Route")->AsString());
    ui::SetText(To, Stored(plans, "Dst"));
    const std::pair<QLineEdit*, const char*> fields[] = {
        {FL, "FL"},         {AppFL, "aFL"},         {AppTime, "aTime"},    {Alt1, "Alt1"},  {FL1, "Alt1FL"},
        {AppFL1, "Alt1aFL"}, {AppTime1, "Alt1aTime"}, {Alt2, "Alt2"},      {FL2, "Alt2FL"}, {AppFL2, "Alt2aFL"},
        {AppTime2, "Alt2aTime"}, {XAlt1, "XAlt1"},  {XAlt2, "XAlt2"},      {XAlt3, "XAlt3"}, {XAlt4, "XAlt4"},
        {XAlt5, "XAlt5"}};
    for (const auto& [field, name] : fields) ui::SetText(field, Stored(plans, name));
    if (reversed) {
        // Walking the tokens from the back turns "A B C" into "C B A". The number of points stays
        // the same, so LastRoutePointIndex needs no change.
        const std::vector<std::string> tokens = RouteTokens(ui::Text(Route));
        std::string back;
        for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) back += (back.empty() ? "" : " ") + *token;
        ui::SetText(Route, back);
        ui::SetText(From, Stored(plans, "Dst"));
        ui::SetText(To, Stored(plans, "Dep"));
        ui::SetText(Alt1, "");
        ui::SetText(Alt2, "");
        for (QLineEdit* field : {FL1, AppFL1, AppTime1, FL2, AppFL2, AppTime2}) ui::SetText(field, "0");
    }
    PlanChanged = false;
    Calculated = false;
    DepartureWeatherDone = DestinationWeatherDone = Alternate1WeatherDone = Alternate2WeatherDone =
        ExtraAltWeatherDone = true;
    UpdateCommandState();
}

// Fills the current row but does not post it: the caller must have put the table into edit or
// insert state, and must post or cancel afterwards.
void TMainForm::WritePlanRow(TACRTable& Plans, const std::string& Name) {
    Plans.FieldByName("Name")->SetAsString(Name);
    // Three tokens give 2 and none give -1, the form Open reads back. The size is cast before the
    // subtraction because an unsigned 0 minus 1 would wrap.
    const int lastIndex = static_cast<int>(RouteTokens(ui::Text(Route)).size()) - 1;
    RouteState.LastRoutePointIndex = lastIndex;
    Plans.FieldByName("Nrpts")->SetAsString(std::to_string(lastIndex));
    Plans.FieldByName("Dep")->SetAsString(ui::Text(From));
    Plans.FieldByName("Route")->SetAsString(ui::Text(Route));
    Plans.FieldByName("Dst")->SetAsString(ui::Text(To));
    const std::pair<const char*, QLineEdit*> numbers[] = {
        {"FL", FL},         {"aFL", AppFL},         {"aTime", AppTime}, {"Alt1FL", FL1},       {"Alt1aFL", AppFL1},
        {"Alt1aTime", AppTime1}, {"Alt2FL", FL2},   {"Alt2aFL", AppFL2}, {"Alt2aTime", AppTime2}};
    const std::pair<const char*, QLineEdit*> texts[] = {{"Alt1", Alt1},   {"Alt2", Alt2},   {"XAlt1", XAlt1},
                                                        {"XAlt2", XAlt2}, {"XAlt3", XAlt3}, {"XAlt4", XAlt4},
                                                        {"XAlt5", XAlt5}};
    for (const auto& [name, field] : numbers) Plans.FieldByName(name)->SetAsInteger(PlanNumber(field));
    for (const auto& [name, field] : texts) Plans.FieldByName(name)->SetAsString(ui::Text(field));
}

void TMainForm::SaveFlightPlanBtnClick() {
    TFindRouteForm prompt(this, *this);
    prompt.ShowAsNamePrompt("Route Name");
    prompt.Search->setMaxLength(static_cast<int>(kPlanNameLength));
    bool promptSkipped = false;
    if (!PlanName.empty()) {
        ui::SetText(prompt.Search, PlanName);
        // A named plan goes back to its own row unasked; a reversed one still opens the prompt,
        // with its suffixed name as the suggestion.
        promptSkipped = !PlanReversed;
    } else {
        ui::SetText(prompt.Search, ui::Text(From) + "-" + ui::Text(To));
    }
    if (promptSkipped || ui::Modal().ShowModal(prompt) == ui::mrOk) {
        TACRTable& plans = *DataModule1->Route;
        const std::string name = ui::Text(prompt.Search).substr(0, kPlanNameLength);
        plans.SetIndexName("Name");
        // The search runs on the index chosen just above. A hit makes the save an edit of that row
        // and a miss an insert; the overwrite question comes only when the name was prompted for.
        if (plans.FindKey({vcl::Variant(name)})) {
            if (!promptSkipped &&
                ui::Messages().Ask({"Ooops!", name + " already exists!\nOverwrite?", ui::MessageButtons::YesNo,
                                    ui::MessageAnswer::No}) != ui::MessageAnswer::Yes) {
                UpdateCommandState();
                return;
            }
            plans.Edit();
        } else {
            plans.Insert();
        }
        try {
            WritePlanRow(plans, name);
            plans.Post();
        } catch (...) {
            // The pending row is dropped before the error travels on, so New and Open, which call
            // this first, stop before replacing the fields.
            if (plans.State() != vcl::dsBrowse) plans.Cancel();
            throw;
        }
        PlanChanged = false;
        PlanName = Stored(plans, "Name");
    }
    setWindowTitle(ui::ToQString(CaptionPrefix + PlanName));
    UpdateCommandState();
}

void TMainForm::Saveas1Click() {
    const std::string kept = PlanName;
    // An empty name sends the save through its prompt, with From and To as the suggestion.
    PlanName.clear();
    SaveFlightPlanBtnClick();
    // Still empty means nothing was stored, so the plan gets its earlier name back.
    if (PlanName.empty()) PlanName = kept;
    UpdateCommandState();
}
