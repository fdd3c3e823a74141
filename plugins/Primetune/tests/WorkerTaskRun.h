// The worker's run of a test program in the plug-ins' emulator tests: the
// program read into the shared resource for the station's scanner, the
// runner thread running its tasks while this Qt host's thread shows their
// dialogs, and the files of the run for a failed test's output.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "errors/QlnResult.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"

namespace primetunetest {

// `program` read into `shared` for scanner `scanner`, the logs below `logs`
// and the "Tasks" list loaded.
inline void ReadWorkerProgram(qln::worker::CFidelloWorkerSharedResource& shared, int scanner,
                              const std::string& program, const std::string& logs)
{
    qln::worker::InitializeSharedResource(&shared);
    shared.m_scannerIndex = scanner;
    shared.m_releaseScanner = true;
    shared.m_broadcast = false;
    shared.m_setup.SetProgramFile(program);
    EXPECT_EQ(shared.m_setup.Read(), 0u);
    shared.m_setup.SetLogPath(logs);
    EXPECT_EQ(shared.LoadTaskList("Tasks"), 0u);
}

// Runs the tasks of `shared` on a runner thread while this thread serves
// the dialogs and calls `tick` every 5 ms, for at most `rounds` rounds of
// 5 ms. A run that has not ended by then gets `closeLeft` with the modal
// widget still open, for up to ten more seconds, so that the runner can end
// (none: it is waited for). The runner's results.
inline std::vector<QlnResult> RunTasksHosted(qln::worker::CFidelloWorkerSharedResource& shared, int rounds,
                                             const std::function<void()>& tick,
                                             const std::function<void(QWidget&)>& closeLeft = {})
{
    std::vector<QlnResult> errors;
    std::atomic<bool> done{false};
    std::thread runner([&] {
        errors = qln::worker::RunnerThreadMain(shared);
        done = true;
    });
    QTimer host;
    host.setInterval(5);
    QObject::connect(&host, &QTimer::timeout, tick);
    host.start();
    for (int i = 0; i < rounds && !done; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    host.stop();
    if (closeLeft)
        for (int i = 0; i < 2000 && !done; ++i) {
            if (QWidget* modal = QApplication::activeModalWidget()) closeLeft(*modal);
            QApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    runner.join();
    return errors;
}

// Every file below `root` with one of `extensions`, to stderr.
inline void PrintRunFiles(const std::string& root, std::initializer_list<const char*> extensions)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        for (const char* extension : extensions)
            if (entry.path().extension() == extension) {
                std::ifstream log(entry.path());
                std::cerr << "==== " << entry.path() << "\n" << log.rdbuf();
                break;
            }
    }
}

}  // namespace primetunetest
