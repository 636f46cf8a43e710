#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "sandbox/sandbox.h"
#include "gui_harness.h"
#include "shell/ui.h"

namespace tavlo::test {

extern sandbox::Sandbox* the_sandbox;

}  // namespace tavlo::test
