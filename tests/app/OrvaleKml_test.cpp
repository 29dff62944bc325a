// The main window's KML commands on the data tool's region build, whose user database
// holds the result tables of the flight ESSA-EKCH: the save dialog's request, the file the
// show commands write and hand to the desktop, and a failure that keeps the earlier file
// and opens nothing.
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <fstream>

#include "AppTestSupport.h"
#include "DataBases.h"
#include "KmlFixture.h"
#include "Navpoint.h"
#include "Orvale.h"
#include "ScriptedServices.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Golden(const std::string& name) { return ReadAll(std::string(TEST_SOURCE_DIR) + "/kml/" + name); }

struct TKmlWindow {
    apptest::TDatabaseFolder folder;
    bool filled = Fill(folder);
    scripted::TScriptedServices services{folder.Folder()};
    std::unique_ptr<TDataModule1> module = TDataModule1::Create(folder.Folder());
    TMainForm main;

    TKmlWindow() {
        main.FormCreate();
        main.PlanName = "ESSA-EKCH";
        main.Calculated = true;
    }
    static bool Fill(const apptest::TDatabaseFolder& folder) {
        apptest::TUserDatabase user(folder);
        TACRTable &plan = user.Table("FlightPlan"), &alternates = user.Table("MainAlt"),
                  &misc = user.Table("Miscellaneous");
        for (TACRTable* table : {&plan, &alternates, &misc}) table->Open();
        kmltest::FillResultTables(plan, alternates, misc);
        return true;
    }
};

TEST(KmlCommands, ExportAsksForAFileAndWritesTheChosenForm) {
    TKmlWindow w;
    const std::string flight = w.folder.File("flight only.kml"), full = w.folder.File("full.kml");
    w.services.Dialogs.ExpectSave("Save as....", flight);
    w.main.ExporttoKMLfileflightonly1Click();
    ASSERT_EQ(w.services.Dialogs.FileRequests.size(), 1u);
    const ui::FileDialogRequest& asked = w.services.Dialogs.FileRequests[0];
    EXPECT_EQ(asked.DefaultExt, "KML");
    EXPECT_EQ(asked.Filter, "Google Earth file (*.kml)|*.kml");
    EXPECT_EQ(asked.FileName, "ESSA-EKCH");
    EXPECT_EQ(ReadAll(flight), Golden("ESSA-EKCH-flight.kml"));
    // The tables the export opened are closed again.
    EXPECT_FALSE(w.module->FlightPlan->Active());

    // The full form over the region's navigation points: the golden document's route and
    // alternates, then the points around the flight, all inside the widened box.
    w.services.Dialogs.ExpectSave("Save as....", full);
    w.main.ToKMLfile3D1Click();
    const std::string document = ReadAll(full), golden = Golden("ESSA-EKCH-full.kml");
    const std::size_t routeEnd = golden.find("\r\n", golden.find("</Placemark>", golden.find("<name>ESGG</name>"))) + 2;
    EXPECT_EQ(document.substr(0, routeEnd), golden.substr(0, routeEnd));
    QXmlStreamReader xml(QByteArray::fromStdString(document));
    int points = 0, nearby = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"Point") ++points;
        // The route's five placemarks and two alternates come first.
        if (xml.name() != u"coordinates" || points <= 7) continue;
        const QStringList parts = xml.readElementText().trimmed().split(", ");
        ASSERT_EQ(parts.size(), 2);
        const double lon = parts[0].toDouble(), lat = parts[1].toDouble();
        EXPECT_TRUE(lat >= 55.5 - 1 && lat <= 59.6519444444444 + 1 && lon >= 12.6558333333333 - 1 &&
                    lon <= 17.9186111111111 + 1)
            << lat << " " << lon;
        ++nearby;
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_GT(nearby, 10);

    // A cancelled dialog writes nothing.
    fs::remove(full);
    w.services.Dialogs.ExpectSave("Save as....", std::nullopt);
    w.main.ToKMLfile3D1Click();
    EXPECT_FALSE(fs::exists(full));
}

TEST(KmlCommands, ShowWritesFlightplanKmlAndHandsItToTheDesktop) {
    TKmlWindow w;
    w.main.ShowinGoogleEarthflightonly1Click();
    const std::string shown = w.folder.File("Flightplan.KML");
    EXPECT_EQ(ReadAll(shown), Golden("ESSA-EKCH-flight.kml"));
    ASSERT_EQ(w.services.Opened.size(), 1u);
    EXPECT_EQ(w.services.Opened[0], QUrl::fromLocalFile(QString::fromStdString(shown)).toString(QUrl::FullyEncoded).toStdString());
}

TEST(KmlCommands, AFileThatCannotBeWrittenIsReportedAndNothingOpens) {
    TKmlWindow w;
    const std::string shown = w.folder.File("Flightplan.KML");
    std::ofstream(shown, std::ios::binary) << "earlier";
    fs::create_directory(shown + ".part");
    w.services.Messages.Expect("Error!", "Cannot write " + shown);
    w.main.ShowinGoogleEarth1Click();
    EXPECT_TRUE(w.services.Opened.empty());
    EXPECT_EQ(ReadAll(shown), "earlier");
}

}  // namespace
