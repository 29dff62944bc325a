// The main window as the planner makes it, over a private copy of the region databases: the
// scripted services, a report output that records what would be printed, and the properties
// window the commands read their settings from.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "AppTestSupport.h"
#include "DataBases.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "RecordingReportOutput.h"
#include "ScriptedServices.h"

namespace apptest {

struct TMainWindowFixture {
    TDatabaseFolder folder;
    scripted::TScriptedServices services{folder.Folder()};
    scripted::TRecordingReportOutput output;
    std::unique_ptr<TDataModule1> module = TDataModule1::Create(folder.Folder());
    TMainForm main;
    TPropertiesForm properties{&main, module.get(), &main};

    // `templates` are the shipped report templates copied into the database folder.
    explicit TMainWindowFixture(std::initializer_list<const char*> templates = {}) {
        main.FormCreate();
        main.PropertiesForm = &properties;
        for (const char* name : templates)
            std::filesystem::copy_file(std::string(TEST_SOURCE_DIR) + "/../../app/templates/" + name,
                                       folder.File(name));
    }
};

}  // namespace apptest
