// A main window for the forms' tests: plain maps of fields, flags, settings and the
// components a test hands it. A name the test did not give raises as the real window does,
// so a form that reads something the test forgot to set fails loudly.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "MainWindow.h"
#include "ReportDesigner.h"
#include "RouteState.h"
#include "Services.h"
#include "VODMainTable.h"

namespace fake {

class TMainWindow : public IMainWindow {
public:
    TRouteState Route;
    TAircraft* Aircraft = nullptr;
    std::map<std::string, std::string> Fields;
    std::map<std::string, bool> Flags;
    std::map<std::string, TACRTable*> Tables;
    std::map<std::string, TACRQuery*> Queries;
    std::map<std::string, std::string> SettingTexts;
    std::map<std::string, bool> SettingChecks;
    std::map<std::string, double> SettingNumbers;
    // Every caption set, in order.
    std::vector<std::string> Captions;
    // The headline of every progress window shown, in order, and how many are shown now.
    std::vector<std::string> ProgressTexts;
    int ProgressShown = 0;
    // The focused field's name, and the Route field's caret and selection length.
    std::string ActiveControl;
    std::size_t RouteCaret = 0;
    std::size_t RouteSelection = 0;
    // The HTTP clients by component name; the command-state refreshes; every busy state set.
    std::map<std::string, HttpClient*> HttpClients;
    int CommandStateUpdates = 0;
    bool Busy = false;
    std::vector<bool> BusyStates;
    // Airway finder: where the window and its fields stand on the screen.
    TScreenPoint WindowPosition;
    std::map<std::string, TScreenPoint> FieldPositions;

    TRouteState& CurrentRouteState() override { return Route; }
    TAircraft* SelectedAircraft() override { return Aircraft; }
    std::string FieldText(const std::string& Name) const override { return Find(Fields, "field", Name); }
    // Setting the Route text leaves its caret at the end, as an edit does.
    void SetFieldText(const std::string& Name, const std::string& Text) override {
        Fields[Name] = Text;
        if (Name == "Route") {
            RouteCaret = Text.size();
            RouteSelection = 0;
        }
    }
    std::string Caption() const override { return Captions.empty() ? std::string() : Captions.back(); }
    void SetCaption(const std::string& Text) override { Captions.push_back(Text); }
    bool Flag(const std::string& Name) const override { return Find(Flags, "flag", Name); }
    void SetFlag(const std::string& Name, bool Value) override { Flags[Name] = Value; }
    TACRTable& Table(const std::string& Name) override { return *Find(Tables, "table", Name); }
    TACRQuery& Query(const std::string& Name) override { return *Find(Queries, "query", Name); }
    std::string SettingText(const std::string& Name) const override { return Find(SettingTexts, "setting", Name); }
    bool SettingChecked(const std::string& Name) const override { return Find(SettingChecks, "setting", Name); }
    double SettingNumber(const std::string& Name) const override { return Find(SettingNumbers, "setting", Name); }
    HttpClient& Http(const std::string& Name) override { return *Find(HttpClients, "HTTP client", Name); }
    void UpdateCommandState() override { ++CommandStateUpdates; }
    bool WeatherBusy() const override { return Busy; }
    void SetWeatherBusy(bool Value) override {
        Busy = Value;
        BusyStates.push_back(Value);
    }

    std::unique_ptr<IProgressWindow> ShowProgress(const std::string& Text) override {
        ProgressTexts.push_back(Text);
        return std::make_unique<Progress>(ProgressShown);
    }
    std::string ActiveControlName() const override { return ActiveControl; }
    void InsertRouteText(const std::string& Text) override {
        std::string& route = Fields["Route"];
        const std::size_t at = std::min(RouteCaret, route.size());
        route.replace(at, std::min(RouteSelection, route.size() - at), Text);
        RouteCaret = at + Text.size();
        RouteSelection = 0;
    }
    void FocusField(const std::string& Name) override {
        Find(Fields, "field", Name);
        ActiveControl = Name;
    }
    TScreenPoint WindowScreenPosition() const override { return WindowPosition; }
    TScreenPoint FieldScreenPosition(const std::string& Name) const override {
        return Find(FieldPositions, "field", Name);
    }

    // ATS flight-plan forms: the report component, the report tables' opening and closing
    // ("open" and "close", in order), the ATS template and the fax printer, the open dialog.
    ui::TReportDesignerDialog Designer;
    std::vector<std::string> ReportTableCalls;
    std::string AtsPath;
    int FaxIndex = -1;
    ui::FileDialogRequest OpenForm;
    ui::TReportDesignerDialog& ReportDesigner() override { return Designer; }
    void OpenReportTables() override { ReportTableCalls.push_back("open"); }
    // Closing the report tables closes `Ats` too, as the window's does.
    void CloseReportTables() override {
        ReportTableCalls.push_back("close");
        if (const auto ats = Tables.find("AtsTable"); ats != Tables.end()) ats->second->Close();
    }
    std::string AtsTemplatePath() const override { return AtsPath; }
    void SetAtsTemplatePath(const std::string& Path) override { AtsPath = Path; }
    int FaxPrinter() const override { return FaxIndex; }
    ui::FileDialogRequest& TemplateDialog() override { return OpenForm; }

private:
    class Progress : public IProgressWindow {
    public:
        explicit Progress(int& shown) : shown_(shown) { ++shown_; }
        ~Progress() override { --shown_; }

    private:
        int& shown_;
    };

    template <typename Value>
    static const Value& Find(const std::map<std::string, Value>& Map, const char* What, const std::string& Name) {
        const auto found = Map.find(Name);
        if (found == Map.end())
            throw std::invalid_argument(std::string("The main window has no ") + What + " \"" + Name + "\"");
        return found->second;
    }
};

}  // namespace fake
