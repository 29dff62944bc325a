// A main window for the forms' tests: plain maps of fields, flags, settings and the
// components a test hands it. A name the test did not give raises as the real window does,
// so a form that reads something the test forgot to set fails loudly.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "MainWindow.h"
#include "RouteState.h"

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

    TRouteState& CurrentRouteState() override { return Route; }
    TAircraft* SelectedAircraft() override { return Aircraft; }
    std::string FieldText(const std::string& Name) const override { return Find(Fields, "field", Name); }
    void SetFieldText(const std::string& Name, const std::string& Text) override { Fields[Name] = Text; }
    std::string Caption() const override { return Captions.empty() ? std::string() : Captions.back(); }
    void SetCaption(const std::string& Text) override { Captions.push_back(Text); }
    bool Flag(const std::string& Name) const override { return Find(Flags, "flag", Name); }
    void SetFlag(const std::string& Name, bool Value) override { Flags[Name] = Value; }
    TACRTable& Table(const std::string& Name) override { return *Find(Tables, "table", Name); }
    TACRQuery& Query(const std::string& Name) override { return *Find(Queries, "query", Name); }
    std::string SettingText(const std::string& Name) const override { return Find(SettingTexts, "setting", Name); }
    bool SettingChecked(const std::string& Name) const override { return Find(SettingChecks, "setting", Name); }
    double SettingNumber(const std::string& Name) const override { return Find(SettingNumbers, "setting", Name); }

private:
    template <typename Value>
    static const Value& Find(const std::map<std::string, Value>& Map, const char* What, const std::string& Name) {
        const auto found = Map.find(Name);
        if (found == Map.end())
            throw std::invalid_argument(std::string("The main window has no ") + What + " \"" + Name + "\"");
        return found->second;
    }
};

}  // namespace fake
