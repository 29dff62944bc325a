// The planner's one database module: the four databases in the program folder, every table
// and query component the forms, the computation and the report templates use, and the
// data sources over them. Making it connects the databases, opens the tables the program
// expects open and upgrades an older settings table; its handlers delete an aircraft's
// dependent rows, answer duplicate keys on post, and move the progress window's bars.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "DB.h"
#include "DatabaseKeyFile.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"
#include "VODMainSession.h"
#include "VODMainTable.h"

class QProgressBar;

// A bar of the progress window moves only forward; 0 puts it back to the start.
void MoveProgressBar(QProgressBar* Bar, double Progress);

class TDataModule1 {
public:
    // Makes the components for the databases in `ProgramFolder` (with its trailing "/") and
    // runs DataModule1Create.
    static std::unique_ptr<TDataModule1> Create(const std::string& ProgramFolder);

    // The components only; nothing is connected until DataModule1Create.
    explicit TDataModule1(const std::string& ProgramFolder);
    ~TDataModule1();
    TDataModule1(const TDataModule1&) = delete;
    TDataModule1& operator=(const TDataModule1&) = delete;

    // Reads the user database's key, connects the databases and opens Nav, Route, Aircraft,
    // AcftStations, AcftEnvelope, AircraftData, Country and Properties, then gives an older
    // Properties its Locale and InitialSettings fields. Engine errors and a missing key
    // file pass on.
    void DataModule1Create();
    // Closes the opened tables and disconnects the databases.
    void DataModuleDestroy();

    // Deletes every AircraftData, AcftEnvelope and AcftStations row of the current aircraft.
    void AircraftBeforeDelete(vcl::TDataSet* DataSet);
    // Duplicate primary keys on post: asks whether to overwrite the stored row.
    void NavPostError(vcl::TDataSet* DataSet, vcl::EDatabaseError& E, vcl::TDataAction& Action);
    void AircraftPostError(vcl::TDataSet* DataSet, vcl::EDatabaseError& E, vcl::TDataAction& Action);
    void AircraftDataPostError(vcl::TDataSet* DataSet, vcl::EDatabaseError& E, vcl::TDataAction& Action);
    // Progress of database and table operations into the progress window's upper and lower
    // bar, when a progress window is shown.
    void NavDatabaseProgress(double Progress);
    void NavDatabaseTableProgress(double Progress);
    void OrvaleDatabaseError(const std::string& Message);

    // The filter that selects one aircraft's rows in the dependent tables; quotes in the
    // name are doubled so that the name stays one text.
    static std::string AircraftFilter(const std::string& Name);
    // True for the failure a post raises when the primary key exists already.
    static bool IsDuplicateKeyError(const vcl::EDatabaseError& E);

    // Whether the last aircraft overwrite question was declined; the main window's flag.
    std::function<void(bool Declined)> SetAircraftOverwriteDeclined;

    const std::string& ProgramFolder() const { return programFolder_; }

    // ---- database maintenance ----
    // Closes the module's tables and all four databases, so their files may be copied.
    void CloseForMaintenance();
    // Reads the key file again (a restore may have brought another), opens the user,
    // navigation and country databases and the tables Route, Aircraft, AcftStations,
    // AcftEnvelope, AircraftData, Country, Properties and Nav. Engine errors pass on.
    void ReopenAfterMaintenance();
    // Gives the user database its key again (maintenance steps on a closed database).
    void SetOrvaleKey();
    // The English name of the system's language ("Swedish"), as stored in Locale.
    static std::string GetSystemLocaleName();
    // The user database's key, kept for the maintenance commands.
    const TDatabaseKey& OrvaleKey() const { return orvaleKey_; }

    // Databases first: members are destroyed in reverse order, so the tables and queries
    // go before the databases they use.
    std::unique_ptr<TACRSession> Session1;
    std::unique_ptr<TACRDatabase> OrvaleDatabase, NavDatabase, CountryGridDatabase, E6BDatabase;

    std::unique_ptr<TACRTable> Route, Aircraft, AircraftData, AcftStations, AcftEnvelope, Properties;
    std::unique_ptr<TACRTable> FlightPlan, Fuel, Weights, MainAlt, XtraAlt, Miscellaneous, SelAcftStations,
        SelAcftEnvelope, WindCorr, Weather, WeatherXAlt, AtsTable;
    std::unique_ptr<TACRTable> Nav, AirwayTable, Country, Gridmora, E6BProperties;
    std::unique_ptr<TACRQuery> NavQuery, AirwayQuery;

    std::unique_ptr<vcl::TDataSource> AircraftDS, NavDS, RouteDS, AircraftDataDS, AtsDS, AcftStationsDS,
        AcftEnvelopeDS, CountryDS, FuelDS, WeightsDS, FlightPlanDS, MainAltDS, XtraAltDS, MiscellaneousDS,
        SelAcftStationsDS, SelAcftEnvelopeDS, WindCorrDS, WeatherDS, WeathetXAltDS;

private:
    void UpgradeProperties();
    void AddPropertiesField(const std::string& Name, TACRAdvancedFieldType Type, std::int32_t Size);

    std::string programFolder_;
    TDatabaseKey orvaleKey_{};
};

// The module of the running program, or nullptr before it is made.
extern TDataModule1* DataModule1;
