// The aircraft in the user database: `TAircraft::SaveToDatabase` and
// `TAircraft::LoadFromDatabase`. All rows of one aircraft carry its name in "Name"; the
// dependent tables are read through a filter on that name, quoted with its apostrophes
// doubled so that no name can change the filter.
#include <algorithm>

#include "Aircraft.h"
#include "DB.h"
#include "RouteExpansion.h"
#include "SysUtils.h"

namespace {

// What the dependent tables' "Name" columns hold.
constexpr std::size_t DependentNameCapacity = 11;

const char* const PerfColumns[TPerfRow::ValueCount] = {"CTAS", "CFF",  "CRATE", "TAS",  "FF",
                                                       "DTAS", "DFF",  "DRATE", "ATAS", "AFF"};
const char* const FixedRowPrefixes[3] = {"", "A1", "A2"};

std::string Text(const vcl::TDataSet& data, const std::string& field) {
    return vcl::TrimRight(data.FieldByName(field)->AsString());
}
int Integer(const vcl::TDataSet& data, const std::string& field) { return data.FieldByName(field)->AsInteger(); }
double Float(const vcl::TDataSet& data, const std::string& field) { return data.FieldByName(field)->AsFloat(); }

void SetText(vcl::TDataSet& data, const std::string& field, const std::string& value) {
    data.FieldByName(field)->SetAsString(value);
}
void SetInteger(vcl::TDataSet& data, const std::string& field, int value) {
    data.FieldByName(field)->SetAsInteger(value);
}
void SetFloat(vcl::TDataSet& data, const std::string& field, double value) {
    data.FieldByName(field)->SetAsFloat(value);
}

// A count column of databases made before it existed: missing or unreadable reads as 0.
int OptionalCount(const vcl::TDataSet& data, const char* field) {
    try {
        const vcl::TField* column = data.FindField(field);
        return column ? column->AsInteger() : 0;
    } catch (const vcl::Exception&) {
        return 0;
    }
}

void FilterOnName(vcl::TDataSet& data, const std::string& name) {
    data.SetFilter("Name = " + SqlQuoted(name));
    data.SetFiltered(true);
}

}  // namespace

bool TAircraft::SaveToDatabase(const std::string& name, vcl::TDataSet& aircrafts, vcl::TDataSet& acftdata,
                               vcl::TDataSet& aircraftEnvelope, vcl::TDataSet& aircraftStations,
                               const bool& overwriteDeclined) {
    if (name.size() > DependentNameCapacity) {
        Message = "The aircraft name \"" + name + "\" is too long: use at most 11 characters!";
        return false;
    }
    aircrafts.Insert();
    SetText(aircrafts, "Name", name);
    const std::pair<const char*, const std::string*> texts[] = {
        {"Make", &Make},           {"Model", &Model},   {"Remark", &Remark},       {"FuelType", &FuelType},
        {"FuelUnit", &FuelUnit},   {"WeightUnit", &WeightUnit}, {"ArmUnit", &ArmUnit}, {"W&BRemark", &WBRemark},
        {"ID", &ID},               {"ICAO_Type", &ICAO_Type},   {"WT_Cat", &WT_Cat},   {"Equipment", &Equipment},
        {"Color", &Color}};
    for (const auto& [field, value] : texts) SetText(aircrafts, field, *value);
    const std::pair<const char*, int> integers[] = {
        {"BOW", BOW},         {"MaxTOW", MaxTOW},   {"MaxLDGW", MaxLDGW},     {"MaxZFW", MaxZFW},
        {"MaxFuel", MaxFuel}, {"XDRate", XDRate},   {"TOFuel", TOFuel},       {"MaxFL", MaxFL},
        {"MinRRFuel", MinRRFuel}, {"Hold", Hold},   {"NrEnvelopePoints", NrEnvelopePoints},
        {"NrStations", NrStations}};
    for (const auto& [field, value] : integers) SetInteger(aircrafts, field, value);
    SetFloat(aircrafts, "BasicCG", BasicCG);
    SetFloat(aircrafts, "FuelArm", FuelArm);
    aircrafts.FieldByName("PerfTable")->SetAsBoolean(PerfTable);
    if (!PerfTable)
        for (int row = 0; row < 3; ++row)
            for (int v = 0; v < TPerfRow::ValueCount; ++v)
                SetInteger(aircrafts, std::string(FixedRowPrefixes[row]) + PerfColumns[v], PerfRows[row].Value(v));

    // A name that exists already makes the data module's post-error handling ask whether to
    // overwrite it; either answer ends the post silently (EAbort). Yes has stored the new row
    // in place of the old one (whose dependent rows went with it), so the rows below are
    // written as for a new aircraft; only No, told by the flag, ends the save here.
    bool asked = false;
    try {
        aircrafts.Post();
    } catch (const vcl::EAbort&) {
        asked = true;
    }
    if (asked && overwriteDeclined) {
        if (aircrafts.State() == vcl::dsInsert || aircrafts.State() == vcl::dsEdit) aircrafts.Cancel();
        Message.clear();
        return false;
    }

    aircraftEnvelope.First();
    for (int i = 0; i < std::min(NrEnvelopePoints, MaxEnvelopePoints); ++i) {
        aircraftEnvelope.Insert();
        SetText(aircraftEnvelope, "Name", name);
        SetInteger(aircraftEnvelope, "Nr", i);
        SetFloat(aircraftEnvelope, "Arm", Envelope[i].Arm);
        SetFloat(aircraftEnvelope, "Weight", Envelope[i].Weight);
        aircraftEnvelope.Post();
    }
    aircraftStations.First();
    for (int i = 0; i < std::min(NrStations, MaxStations); ++i) {
        aircraftStations.Insert();
        SetText(aircraftStations, "Name", name);
        SetFloat(aircraftStations, "Arm", Stations[i].Arm);
        SetText(aircraftStations, "Station", Stations[i].Name);
        SetFloat(aircraftStations, "MaxWeight", Stations[i].MaxWeight);
        aircraftStations.Post();
    }
    acftdata.First();
    if (PerfTable)
        for (int row = 0; row <= std::min(MaxFL / 10, PerfRowCount - 1); ++row) {
            acftdata.Insert();
            SetText(acftdata, "Name", name);
            SetInteger(acftdata, "FL", row * 10);
            for (int v = 0; v < TPerfRow::ValueCount; ++v) SetInteger(acftdata, PerfColumns[v], PerfRows[row].Value(v));
            acftdata.Post();
        }
    return true;
}

bool TAircraft::LoadFromDatabase(const std::string& shownName, vcl::TDataSet& aircrafts, vcl::TDataSet& acftdata,
                                 vcl::TDataSet& aircraftEnvelope, vcl::TDataSet& aircraftStations) {
    Name = Text(aircrafts, "Name");
    Make = Text(aircrafts, "Make");
    Model = Text(aircrafts, "Model");
    Remark = Text(aircrafts, "Remark");
    BOW = Integer(aircrafts, "BOW");
    MaxTOW = Integer(aircrafts, "MaxTOW");
    MaxLDGW = Integer(aircrafts, "MaxLDGW");
    MaxZFW = Integer(aircrafts, "MaxZFW");
    MaxFuel = Integer(aircrafts, "MaxFuel");
    XDRate = Integer(aircrafts, "XDRate");
    TOFuel = Integer(aircrafts, "TOFuel");
    MaxFL = Integer(aircrafts, "MaxFL");
    MinRRFuel = Integer(aircrafts, "MinRRFuel");
    Hold = Integer(aircrafts, "Hold");
    FuelType = Text(aircrafts, "FuelType");
    SetFuelUnit(Text(aircrafts, "FuelUnit"));
    SetWeightUnit(Text(aircrafts, "WeightUnit"));
    ArmUnit = Text(aircrafts, "ArmUnit");
    BasicCG = Float(aircrafts, "BasicCG");
    FuelArm = Float(aircrafts, "FuelArm");
    WBRemark = Text(aircrafts, "W&BRemark");
    ID = Text(aircrafts, "ID");
    ICAO_Type = Text(aircrafts, "ICAO_Type");
    WT_Cat = Text(aircrafts, "WT_Cat");
    Equipment = Text(aircrafts, "Equipment");
    Color = Text(aircrafts, "Color");
    const int envelopeWanted = std::clamp(OptionalCount(aircrafts, "NrEnvelopePoints"), 0, MaxEnvelopePoints);
    const int stationsWanted = std::clamp(OptionalCount(aircrafts, "NrStations"), 0, MaxStations);

    // The counts become the rows actually read, so no point of an earlier aircraft stays.
    FilterOnName(aircraftEnvelope, shownName);
    NrEnvelopePoints = 0;
    for (aircraftEnvelope.First(); !aircraftEnvelope.Eof() && NrEnvelopePoints < envelopeWanted;
         aircraftEnvelope.Next()) {
        Envelope[NrEnvelopePoints].Arm = Float(aircraftEnvelope, "Arm");
        Envelope[NrEnvelopePoints].Weight = Float(aircraftEnvelope, "Weight");
        ++NrEnvelopePoints;
    }
    aircraftEnvelope.SetFiltered(false);

    FilterOnName(aircraftStations, shownName);
    NrStations = 0;
    for (aircraftStations.First(); !aircraftStations.Eof() && NrStations < stationsWanted; aircraftStations.Next()) {
        TSections& station = Stations[NrStations];
        station.Arm = Float(aircraftStations, "Arm");
        station.Name = Text(aircraftStations, "Station");
        station.MaxWeight = Float(aircraftStations, "MaxWeight");
        ++NrStations;
    }
    aircraftStations.SetFiltered(false);

    PerfTable = aircrafts.FieldByName("PerfTable")->AsBoolean();
    PerfRows = {};
    if (PerfTable) {
        FilterOnName(acftdata, shownName);
        int row = 0;
        for (acftdata.First(); !acftdata.Eof() && row < PerfRowCount; acftdata.Next(), ++row)
            for (int v = 0; v < TPerfRow::ValueCount; ++v) PerfRows[row].Value(v) = Integer(acftdata, PerfColumns[v]);
        acftdata.SetFiltered(false);
    } else {
        for (int row = 0; row < 3; ++row)
            for (int v = 0; v < TPerfRow::ValueCount; ++v)
                PerfRows[row].Value(v) = Integer(aircrafts, std::string(FixedRowPrefixes[row]) + PerfColumns[v]);
    }

    TripFuel = 0;
    if (!Validate()) return false;
    Message.clear();
    PrepareClimbDescentTables();
    return true;
}
