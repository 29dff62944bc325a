// The Calculate command end to end, as the user runs it from the main window: the route
// normalised and resolved against the navigation database, the flight computed, the
// results written back into the fields and every result table stored, which should stay
// within 10 ms for a 30-point route. The weather fetch is left out (it waits on the
// network). The four sample databases are the data tool's build of the whole world, made
// into a temporary folder outside the timing; the window runs on Qt's offscreen platform.
//
// The route flies from Stockholm along UN872 from TEB to KURIS, 30 points, to Nantes with
// Rennes as the alternate, in the sample jet. A route that does not resolve to 30 points
// (the data changed) or a calculation that does not complete stops the benchmark with an
// error instead of timing something else. The goal is the absolute figure; there is no
// outside anchor for a whole command of the planner.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "BenchSupport.h"
#include "Cp1252Text.h"
#include "DataBases.h"
#include "EventRules.h"
#include "FindNav.h"
#include "MakeDatabases.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "QtServices.h"
#include "Services.h"
#include "WAndBForm.h"
#include "WindsForm.h"

namespace {

constexpr int kRoutePoints = 30;

// Questions the calculation may ask are answered as their default would be; a message box
// means something went wrong and is counted.
class CountedMessages : public ui::IMessageService {
public:
    ui::MessageAnswer Ask(const ui::MessageRequest& request) override {
        ++Count;
        Last = request.Caption + ": " + request.Text;
        return request.Buttons == ui::MessageButtons::YesNo ? ui::MessageAnswer::Yes : ui::MessageAnswer::Ok;
    }
    int Count = 0;
    std::string Last;
};

// The planner's windows over the sample databases, as the program makes them.
struct Planner {
    std::string Dir;
    ui::TQtServices Qt;
    CountedMessages Messages;
    ui::TServices Services;
    std::unique_ptr<ui::TServicesScope> Scope;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TPropertiesForm> Properties;
    std::unique_ptr<TFindNavForm> Finder;
    std::unique_ptr<TBalanceCalc> Balance;
    std::unique_ptr<TWindsForm1> Winds;

    Planner() : Dir(TempDirectory("orvale_calculate_bench_")), Qt(Dir + "/", "Calculate bench") {
        MakeOptions options;
        options.DataDir = ORVALE_DATA_DIR;
        options.OutDir = Dir;
        std::ostringstream report;
        MakeDatabases(options, report);
        // The Qt services install themselves; the message boxes are replaced.
        Services = ui::Services();
        Services.Messages = &Messages;
        Scope = std::make_unique<ui::TServicesScope>(Services);
        Form = std::make_unique<TMainForm>();
        Form->FormCreate();
        Module = TDataModule1::Create(Dir + "/");
        Properties = std::make_unique<TPropertiesForm>(Form.get(), Module.get(), Form.get());
        Form->PropertiesForm = Properties.get();
        Properties->LoadSettings();
        Properties->AutoFL->setChecked(true);
        Finder = std::make_unique<TFindNavForm>(Form.get(), *Form);
        Form->FindNavForm = Finder.get();
        Balance = std::make_unique<TBalanceCalc>(Form.get(), *Form);
        Winds = std::make_unique<TWindsForm1>(Form.get(), *Form);
        Form->BalanceCalc = Balance.get();
        Form->WindsForm = Winds.get();
        Form->CurrentAircraft->WindsAloft = Winds.get();
        Form->WeatherDontFetch = true;
        if (!Module->Aircraft->Locate("Name", vcl::Variant(std::string("GENERIC-JET")), {}))
            throw std::runtime_error("no sample aircraft GENERIC-JET");
        Form->ShowAircraft();
    }
    ~Planner() {
        Form->BalanceCalc = nullptr;
        Form->WindsForm = nullptr;
        Form->FindNavForm = nullptr;
        Form->PropertiesForm = nullptr;
        Winds.reset();
        Balance.reset();
        Finder.reset();
        Properties.reset();
        Module.reset();
        Form.reset();
        Scope.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }

    // The plan as the user types it, without load and fuel, so each run computes the same.
    void TypePlan() {
        ui::SetText(Form->From, "essa");
        ui::SetText(Form->Route, "teb #un872 kuris");
        ui::SetText(Form->To, "lfrs");
        ui::SetText(Form->Alt1, "lfrn");
        ui::SetText(Form->Load, "0");
        ui::SetText(Form->Fuel, "0");
    }
};

void BM_CalculateCommand(benchmark::State& state) {
    Planner planner;
    TMainForm& form = *planner.Form;
    for (auto _ : state) {
        state.PauseTiming();
        planner.TypePlan();
        state.ResumeTiming();
        form.CalculateBtnClick();
        state.PauseTiming();
        if (!form.Calculated || form.RouteState.LastRoutePointIndex + 1 != kRoutePoints || planner.Messages.Count) {
            state.SkipWithError(("not calculated over 30 points: " + planner.Messages.Last).c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.counters["route_points"] = form.RouteState.LastRoutePointIndex + 1;
    state.counters["log_rows"] = form.RouteState.LastTripRow + 1;
}

}  // namespace

BENCHMARK(BM_CalculateCommand)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The windows are made but never shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
