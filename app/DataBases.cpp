// The database module; see DataBases.h.
#include "DataBases.h"

#include <QApplication>
#include <QProgressBar>

#include "Prepare.h"
#include "Services.h"
#include "VODConst.h"

// Connects the planner to its databases and keeps the tables, queries and data sources that other
// code reaches through this pointer. The constructor only creates and wires objects;
// DataModule1Create then sets file names and key, opens the tables, adds missing Properties fields
// and publishes the pointer last. After that the engine calls back into the handlers: deleting an
// aircraft clears its dependent rows, a duplicate key leads to a question and perhaps a delete and
// insert, and progress goes to PrepareForm. Closing runs from tables through queries and databases
// to the session.
TDataModule1* DataModule1 = nullptr;

namespace {

// Tables and queries are tied to a database by this name alone, no pointer being passed, so a
// changed name must change in them too. The file name is left to DataModule1Create.
std::unique_ptr<TACRDatabase> MakeDatabase(const std::string& Name, std::int32_t Retries) {
    auto database = std::make_unique<TACRDatabase>(nullptr);
    database->SetDatabaseName(Name);
    database->SetSessionName("Default");
    database->Exclusive = true;
    database->LockParams().SetRetryCount(Retries);
    database->LockParams().SetDelay(500);
    database->Options().SetMaxSessionCount(1);
    database->Options().SetPageSize(4096);
    database->Options().SetExtentPageCount(8);
    database->Options().SetRandomSearchRetryCount(10);
    return database;
}

// An empty `Index` leaves the table without a chosen index. The table comes back closed.
std::unique_ptr<TACRTable> MakeTable(const std::string& Database, const std::string& Table,
                                     const std::string& Index = "") {
    auto table = std::make_unique<TACRTable>(nullptr);
    table->SetDatabaseName(Database);
    table->SetTableName(Table);
    if (!Index.empty()) table->SetIndexName(Index);
    table->Exclusive = false;
    return table;
}

// The source gets a plain pointer and does not own the dataset, so it has to be destroyed before
// the table.
std::unique_ptr<vcl::TDataSource> MakeSource(vcl::TDataSet* DataSet) {
    auto source = std::make_unique<vcl::TDataSource>(nullptr);
    source->SetDataSet(DataSet);
    return source;
}

// The question of the post-error handlers, default No.
bool AskOverwrite(const std::string& Text) {
    ui::MessageRequest request;
    request.Caption = "Ooops!";
    request.Text = Text;
    request.Buttons = ui::MessageButtons::YesNo;
    request.DefaultAnswer = ui::MessageAnswer::No;
    // Only Yes allows the overwrite; every other answer keeps the stored row.
    return ui::Messages().Ask(request) == ui::MessageAnswer::Yes;
}

// The state test lets the post handlers call this at their end on both paths: after a successful
// overwrite the dataset is no longer in edit and nothing happens.
void CancelEdit(vcl::TDataSet& DataSet) {
    if (DataSet.State() == vcl::dsEdit || DataSet.State() == vcl::dsInsert) DataSet.Cancel();
}

// Replaces the stored row whose key is `Key` (under `Index`) by a new row with the kept
// values: the edit is cancelled first, since the dataset cannot hold two records in edit.
void Overwrite(TACRTable& Table, const std::string& Index, const std::vector<vcl::Variant>& Key,
               const std::vector<std::pair<std::string, vcl::Variant>>& Kept) {
    // Cancelling also settles a rename: if aircraft A was edited to carry the existing name B, A
    // returns to its stored values, the old B is deleted and a new B takes the kept values.
    CancelEdit(Table);
    Table.SetIndexName(Index);
    // The key values must come in the order of the index's fields. A key that is not found skips
    // the delete, and the insert still follows.
    if (Table.FindKey(Key)) Table.Delete();
    Table.Insert();
    for (const auto& [field, value] : Kept) Table.FieldByName(field)->SetValue(value);
    Table.Post();
}

// Must run before the edit is cancelled, because cancelling drops the unposted values. The result
// keeps the order of `Fields`, and a field missing from the list is not carried into the new row.
std::vector<std::pair<std::string, vcl::Variant>> Keep(const vcl::TDataSet& DataSet,
                                                      const std::vector<std::string>& Fields) {
    std::vector<std::pair<std::string, vcl::Variant>> kept;
    for (const std::string& field : Fields) kept.emplace_back(field, DataSet.FieldByName(field)->Value());
    return kept;
}

}  // namespace

void MoveProgressBar(QProgressBar* Bar, double Progress) {
    if (!Bar) return;
    const int value = static_cast<int>(Progress);
    // The fraction is cut off, so with the bar at 41 a progress of 41.9 is skipped and 42.0 moves
    // it. The test for 0 looks at the uncut value: 0.5 is skipped as well, and only an exact 0
    // takes the bar back.
    if (Bar->value() >= value && Progress != 0) return;
    Bar->setValue(value);
    // The commands that show the window keep the event loop busy; draw the bar now.
    if (QWidget* window = Bar->window()) window->repaint();
}

std::unique_ptr<TDataModule1> TDataModule1::Create(const std::string& ProgramFolder) {
    auto module = std::make_unique<TDataModule1>(ProgramFolder);
    // If this throws, the unique_ptr destroys the module, and its destructor closes what was
    // already opened.
    module->DataModule1Create();
    return module;
}

TDataModule1::TDataModule1(const std::string& ProgramFolder) : programFolder_(ProgramFolder) {
    Session1 = std::make_unique<TACRSession>(nullptr);
    Session1->SetSessionName("Orvale_");

    OrvaleDatabase = MakeDatabase("ORVALE", 10);
    NavDatabase = MakeDatabase("NAVDATA", 20);
    CountryGridDatabase = MakeDatabase("COUNTRYGRID", 20);
    E6BDatabase = MakeDatabase("E6B", 20);
    // All four databases feed the same two bars, whatever the handlers' names say. The callbacks
    // hold a plain `this`, which stays valid because the module cannot be copied or moved and owns
    // the databases that call it.
    for (TACRDatabase* database : {OrvaleDatabase.get(), NavDatabase.get(), CountryGridDatabase.get(), E6BDatabase.get()}) {
        database->OnProgress = [this](vcl::TComponent*, double Progress, TACRDatabaseOperation, bool&) {
            NavDatabaseProgress(Progress);
        };
        database->OnTableProgress = [this](vcl::TComponent*, double Progress, TACRTableOperation, bool&) {
            NavDatabaseTableProgress(Progress);
        };
    }
    // Only the user database gets an error handler, and only the message text is passed on.
    OrvaleDatabase->OnError = [this](vcl::TComponent*, std::int32_t, std::int32_t, const std::string& Message) {
        OrvaleDatabaseError(Message);
    };

    Route = MakeTable("ORVALE", "RouteFile", "Name");
    Aircraft = MakeTable("ORVALE", "Aircrafts", "Name");
    AircraftData = MakeTable("ORVALE", "Acftdata", "Name");
    AcftStations = MakeTable("ORVALE", "AircraftStations", "Name");
    AcftEnvelope = MakeTable("ORVALE", "AircraftEnvelope", "Name");
    Properties = MakeTable("ORVALE", "Properties");
    FlightPlan = MakeTable("ORVALE", "FlightPlan");
    Fuel = MakeTable("ORVALE", "Fuel");
    Weights = MakeTable("ORVALE", "Weights");
    MainAlt = MakeTable("ORVALE", "MainAlt");
    XtraAlt = MakeTable("ORVALE", "XtraAlt");
    Miscellaneous = MakeTable("ORVALE", "Miscellaneous");
    SelAcftStations = MakeTable("ORVALE", "SelAircraftStations");
    SelAcftEnvelope = MakeTable("ORVALE", "SelAircraftEnvelope");
    WindCorr = MakeTable("ORVALE", "WindCorr");
    Weather = MakeTable("ORVALE", "Weather");
    WeatherXAlt = MakeTable("ORVALE", "WeatherXAlt");
    AtsTable = MakeTable("ORVALE", "Ats");
    Nav = MakeTable("NAVDATA", "Nav2000");
    AirwayTable = MakeTable("NAVDATA", "Awy2000");
    Country = MakeTable("COUNTRYGRID", "CountryCodeName", "COUNTRY_NAME");
    Gridmora = MakeTable("COUNTRYGRID", "GRIDMORA");
    E6BProperties = MakeTable("E6B", "Properties");
    NavQuery = std::make_unique<TACRQuery>(nullptr);
    NavQuery->SetDatabaseName("NAVDATA");
    AirwayQuery = std::make_unique<TACRQuery>(nullptr);
    AirwayQuery->SetDatabaseName("NAVDATA");

    // This runs ahead of the delete itself, while the current row can still supply the name that
    // selects the dependent rows.
    Aircraft->BeforeDelete = [this](vcl::TDataSet* DataSet) { AircraftBeforeDelete(DataSet); };
    // The post handlers cast their dataset to TACRTable, so they may be attached to tables only,
    // not to queries.
    Aircraft->OnPostError = [this](vcl::TDataSet* DataSet, vcl::EDatabaseError& E, vcl::TDataAction& Action) {
        AircraftPostError(DataSet, E, Action);
    };
    AircraftData->OnPostError = [this](vcl::TDataSet* DataSet, vcl::EDatabaseError& E, vcl::TDataAction& Action) {
        AircraftDataPostError(DataSet, E, Action);
    };
    Nav->OnPostError = [this](vcl::TDataSet* DataSet, vcl::EDatabaseError& E, vcl::TDataAction& Action) {
        NavPostError(DataSet, E, Action);
    };

    // Properties, AirwayTable, Gridmora, E6BProperties and the two queries get no source. A source
    // added here also belongs in the destructor's list.
    AircraftDS = MakeSource(Aircraft.get());
    NavDS = MakeSource(Nav.get());
    RouteDS = MakeSource(Route.get());
    AircraftDataDS = MakeSource(AircraftData.get());
    AtsDS = MakeSource(AtsTable.get());
    AcftStationsDS = MakeSource(AcftStations.get());
    AcftEnvelopeDS = MakeSource(AcftEnvelope.get());
    CountryDS = MakeSource(Country.get());
    FuelDS = MakeSource(Fuel.get());
    WeightsDS = MakeSource(Weights.get());
    FlightPlanDS = MakeSource(FlightPlan.get());
    MainAltDS = MakeSource(MainAlt.get());
    XtraAltDS = MakeSource(XtraAlt.get());
    MiscellaneousDS = MakeSource(Miscellaneous.get());
    SelAcftStationsDS = MakeSource(SelAcftStations.get());
    SelAcftEnvelopeDS = MakeSource(SelAcftEnvelope.get());
    WindCorrDS = MakeSource(WindCorr.get());
    WeatherDS = MakeSource(Weather.get());
    WeathetXAltDS = MakeSource(WeatherXAlt.get());
}

TDataModule1::~TDataModule1() {
    try {
        DataModuleDestroy();
    } catch (const std::exception&) {
        // Closing at the end has nobody left to tell; the files stay as the engine left them.
    }
    // Sources leave their datasets before the datasets go.
    for (auto* source : {&AircraftDS, &NavDS, &RouteDS, &AircraftDataDS, &AtsDS, &AcftStationsDS, &AcftEnvelopeDS,
                         &CountryDS, &FuelDS, &WeightsDS, &FlightPlanDS, &MainAltDS, &XtraAltDS, &MiscellaneousDS,
                         &SelAcftStationsDS, &SelAcftEnvelopeDS, &WindCorrDS, &WeatherDS, &WeathetXAltDS})
        source->reset();
    // The test keeps the running module reachable when another one is destroyed, such as one whose
    // DataModule1Create failed before it was published.
    if (DataModule1 == this) DataModule1 = nullptr;
}

void TDataModule1::DataModule1Create() {
    OrvaleDatabase->SetDatabaseFileName(programFolder_ + "orvale.adb");
    NavDatabase->SetDatabaseFileName(programFolder_ + "navdata.adb");
    CountryGridDatabase->SetDatabaseFileName(programFolder_ + "country.adb");
    E6BDatabase->SetDatabaseFileName(programFolder_ + "E6B.adb");

    // The user database's key comes from the installation's key file, never from the code.
    orvaleKey_ = ReadDatabaseKey(programFolder_ + KeyFileName);
    // Algorithm, mode and key must match those the file was encrypted with, and must be set before
    // the database is opened. The key size counts bytes: 32 bytes are the 256 bits of the cipher.
    OrvaleDatabase->CryptoParams().CryptoAlgorithm = craRijndael_256;
    OrvaleDatabase->CryptoParams().CryptoMode = acmCTS;
    OrvaleDatabase->CryptoParams().SetKeySize(32);
    OrvaleDatabase->CryptoParams().SetKey(orvaleKey_.data(), 32);

    Nav->Open();
    Session1->Open();
    OrvaleDatabase->Open();
    NavDatabase->Open();
    CountryGridDatabase->Open();
    for (TACRTable* table : {Route.get(), Aircraft.get(), AcftStations.get(), AcftEnvelope.get(), AircraftData.get(),
                             Country.get(), Properties.get(), Nav.get()})
        table->Open();
    // Comes after the tables are open, since the missing fields are looked up in the open
    // Properties table.
    UpgradeProperties();
    // Set last, so that other code never finds a module through this pointer whose opening or
    // upgrade failed.
    DataModule1 = this;
}

// Each field has its own test and its own restructure: a table with Locale but no InitialSettings
// gets only the second, and an up-to-date table is not rebuilt at all.
void TDataModule1::UpgradeProperties() {
    if (!Properties->FindField("Locale")) AddPropertiesField("Locale", aftString, 50);
    if (!Properties->FindField("InitialSettings")) AddPropertiesField("InitialSettings", aftBoolean, 0);
}

// One restructure. The engine rebuilds the table as a copy and exchanges it only when the
// copy is complete, so a failure leaves the table as it was; it is opened again and the
// failure passes on with the engine's log.
void TDataModule1::AddPropertiesField(const std::string& Name, TACRAdvancedFieldType Type, std::int32_t Size) {
    // The table is closed for the restructure and opened again on both paths, because the callers
    // and the next FindField need it open.
    Properties->Close();
    std::string log;
    bool done = false;
    try {
        Properties->RestructureAdvFieldDefs().Add(Name, Type, Size, false);
        done = Properties->RestructureTable(log);
    } catch (const std::exception& e) {
        // An exception joins the log here instead of leaving at once, so a throw and a false
        // result both reach the reopening below and end in the same kind of error.
        log += e.what();
    }
    if (!done) {
        // The definitions read back from the stored table on open.
        Properties->Open();
        throw vcl::Exception("The settings table could not get its field " + Name + ": " + log);
    }
    Properties->Open();
}

void TDataModule1::DataModuleDestroy() {
    for (TACRTable* table : {Route.get(), Aircraft.get(), AcftStations.get(), AcftEnvelope.get(), AircraftData.get(),
                             Country.get(), Nav.get(), Properties.get()})
        if (table) table->Close();
    // The queries first: closing a database with an open query frees the query's inner
    // tables before the query, which then reads freed memory.
    for (TACRQuery* query : {NavQuery.get(), AirwayQuery.get()})
        if (query) query->Close();
    // Databases come after their tables and queries, and the session after the databases, so
    // nothing is closed while something above it is still in use.
    for (TACRDatabase* database : {OrvaleDatabase.get(), NavDatabase.get(), CountryGridDatabase.get()})
        if (database) database->Close();
    if (Session1) Session1->Close();
}

// Covers E6BProperties and E6BDatabase too, although DataModule1Create does not open them, since
// that file may be copied as well. Session1 stays open.
void TDataModule1::CloseForMaintenance() {
    for (TACRTable* table : {Route.get(), Aircraft.get(), AcftStations.get(), AcftEnvelope.get(), AircraftData.get(),
                             Country.get(), Nav.get(), Properties.get(), E6BProperties.get()})
        table->Close();
    for (TACRDatabase* database : {OrvaleDatabase.get(), NavDatabase.get(), CountryGridDatabase.get(), E6BDatabase.get()})
        database->Close();
}

// Uses the key already held in memory. A changed key file takes effect only once
// ReopenAfterMaintenance has read it.
void TDataModule1::SetOrvaleKey() { OrvaleDatabase->CryptoParams().SetKey(orvaleKey_.data(), 32); }

void TDataModule1::ReopenAfterMaintenance() {
    orvaleKey_ = ReadDatabaseKey(programFolder_ + KeyFileName);
    // The key has to be in place before the database opens. File names and cipher settings are not
    // set again; they were given in DataModule1Create.
    SetOrvaleKey();
    OrvaleDatabase->Open();
    NavDatabase->Open();
    CountryGridDatabase->Open();
    for (TACRTable* table : {Route.get(), Aircraft.get(), AcftStations.get(), AcftEnvelope.get(), AircraftData.get(),
                             Country.get(), Properties.get(), Nav.get()})
        table->Open();
}

std::string TDataModule1::GetSystemLocaleName() { return ui::Locale().LanguageName(); }

// The name Bob's becomes Name = 'Bob''s'. With a single quote the text would end after Bob and the
// rest would break the filter.
std::string TDataModule1::AircraftFilter(const std::string& Name) {
    std::string quoted;
    for (char c : Name) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return "Name = '" + quoted + "'";
}

void TDataModule1::AircraftBeforeDelete(vcl::TDataSet* DataSet) {
    const std::string filter = AircraftFilter(DataSet->FieldByName("Name")->AsString());
    TACRTable* dependent[] = {AircraftData.get(), AcftEnvelope.get(), AcftStations.get()};
    // Old filters go off before the text changes, and all three tables are filtered before the
    // first row is deleted.
    for (TACRTable* table : dependent) table->SetFiltered(false);
    for (TACRTable* table : dependent) table->SetFilter(filter);
    for (TACRTable* table : dependent) table->SetFiltered(true);
    try {
        for (TACRTable* table : dependent) {
            // Under the filter a table shows only this aircraft's rows, so deleting until it is
            // empty removes exactly those. An aircraft without dependent rows skips the loop.
            table->First();
            while (!table->IsEmpty()) table->Delete();
        }
    } catch (...) {
        // The filters must come off before the failure passes on, or these shared tables would go
        // on hiding the rows of other aircraft.
        for (TACRTable* table : dependent) table->SetFiltered(false);
        throw;
    }
    for (TACRTable* table : dependent) table->SetFiltered(false);
}

bool TDataModule1::IsDuplicateKeyError(const vcl::EDatabaseError& E) {
    const std::string& text = E.Message;
    const std::string pattern = ErrorGPrimaryKeyConstraintViolated;  // "Primary Key constraint '%s' violated. ..."
    // The engine's message has the constraint's name where the pattern has %s, so only the texts
    // around it can be compared. The pattern must contain %s for this split to work.
    const std::string head = pattern.substr(0, pattern.find("%s"));
    const std::string tail = pattern.substr(pattern.find("%s") + 2);
    const std::size_t at = text.find(head);
    // The tail is looked for only behind the head, with any constraint name between them. Text
    // before the head does no harm.
    return at != std::string::npos && text.find(tail, at + head.size()) != std::string::npos;
}

// The handlers answer only the duplicate key; any other failure passes on unchanged. After
// the question the edit is over either way, so the post ends silently (EAbort).
void TDataModule1::NavPostError(vcl::TDataSet* DataSet, vcl::EDatabaseError& E, vcl::TDataAction& Action) {
    if (!IsDuplicateKeyError(E)) return;
    const std::string code = DataSet->FieldByName("Code")->AsString();
    if (AskOverwrite(code + " already exist!\nOverwrite?")) {
        // The values are taken while the edit is still open. A new column of the table has to be
        // added to this list to survive an overwrite.
        const auto kept = Keep(*DataSet, {"Code", "Name", "Latitude", "Longitude", "Variation", "Elevation"});
        auto& table = static_cast<TACRTable&>(*DataSet);
        // The key search uses the first key field only, as the stored row is looked for by code.
        CancelEdit(table);
        table.SetIndexName("Code");
        if (table.Locate("Code", vcl::Variant(code), {})) table.Delete();
        table.Insert();
        for (const auto& [field, value] : kept) table.FieldByName(field)->SetValue(value);
        table.Post();
    }
    // After No this drops the rejected edit; after a finished overwrite it finds nothing to
    // cancel.
    CancelEdit(*DataSet);
    Action = vcl::daAbort;
}

void TDataModule1::AircraftPostError(vcl::TDataSet* DataSet, vcl::EDatabaseError& E, vcl::TDataAction& Action) {
    if (!IsDuplicateKeyError(E)) {
        // Unlike the other two post handlers, this one ends the edit for other failures too.
        // `Action` is left alone, so the error still reaches the caller.
        CancelEdit(*DataSet);
        return;
    }
    const std::string name = DataSet->FieldByName("Name")->AsString();
    if (AskOverwrite(name + " already exist!\nOverwrite?")) {
        std::vector<std::string> fields = {"Name",   "Make",    "Model",      "Remark",   "BOW",      "MaxTOW",
                                           "MaxLDGW", "MaxZFW", "MaxFuel",    "PerfTable", "FuelUnit", "FuelType",
                                           "WeightUnit", "XDRate", "TOFuel", "Hold",     "MaxFL"};
        // Adds 30 names to the 17 above: ten performance values, each plain and with the prefixes
        // A1 and A2, as in CTAS, A1CTAS and A2CTAS.
        for (const char* prefix : {"", "A1", "A2"})
            for (const char* value : {"CTAS", "CFF", "CRATE", "TAS", "FF", "DTAS", "DFF", "DRATE", "ATAS", "AFF"})
                fields.push_back(std::string(prefix) + value);
        // Keep runs as an argument, so the values are copied before Overwrite cancels the edit.
        // Deleting the stored aircraft also triggers AircraftBeforeDelete, which removes the
        // dependent rows under that name.
        Overwrite(static_cast<TACRTable&>(*DataSet), "Name", {vcl::Variant(name)}, Keep(*DataSet, fields));
        // The flag changes only when the question was asked. The post ends in an abort after
        // either answer, so this is how the main window can tell them apart.
        if (SetAircraftOverwriteDeclined) SetAircraftOverwriteDeclined(false);
    } else {
        CancelEdit(*DataSet);
        if (SetAircraftOverwriteDeclined) SetAircraftOverwriteDeclined(true);
    }
    Action = vcl::daAbort;
}

void TDataModule1::AircraftDataPostError(vcl::TDataSet* DataSet, vcl::EDatabaseError& E, vcl::TDataAction& Action) {
    if (!IsDuplicateKeyError(E)) return;
    const std::string name = DataSet->FieldByName("Name")->AsString();
    const std::string level = DataSet->FieldByName("FL")->AsString();
    if (AskOverwrite(name + " FL " + level + " already exist!\nOverwrite?")) {
        const auto kept = Keep(*DataSet, {"Name", "FL", "CTAS", "CFF", "CRATE", "TAS", "FF", "DTAS", "DFF", "DRATE",
                                          "ATAS", "AFF"});
        // The first two kept values, Name and FL, form the key, so they must stay at the front of
        // the list. Only the row of that level is replaced; the aircraft's other levels stay.
        Overwrite(static_cast<TACRTable&>(*DataSet), "Name", {kept[0].second, kept[1].second}, kept);
    }
    CancelEdit(*DataSet);
    Action = vcl::daAbort;
}

// While no progress window exists the reports are simply dropped.
void TDataModule1::NavDatabaseProgress(double Progress) {
    if (PrepareForm) MoveProgressBar(PrepareForm->ProgressBar1, Progress);
}

void TDataModule1::NavDatabaseTableProgress(double Progress) {
    if (PrepareForm) MoveProgressBar(PrepareForm->ProgressBar2, Progress);
}

void TDataModule1::OrvaleDatabaseError(const std::string& Message) { ui::ShowMessage(Message); }
