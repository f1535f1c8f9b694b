#pragma once

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace zelpho::testing {

// One application object for all tests of a GoogleTest program, for what
// needs an event loop (timers, sources that answer later). Register it once:
//   [[maybe_unused]] auto* const kApplication =
//       ::testing::AddGlobalTestEnvironment(new zelpho::testing::WithApplication);
class WithApplication : public ::testing::Environment
{
public:
    void SetUp() override { m_app = std::make_unique<QCoreApplication>(m_argc, nullptr); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 0;
    std::unique_ptr<QCoreApplication> m_app;
};

} // namespace zelpho::testing
