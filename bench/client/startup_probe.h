#pragma once

#include <QString>

// Cold start to the window shown, and peak memory, of the client against a
// bare Qt window of the same size, each started `runs` times in turn.
void startupFigures(const QString& binDir, int runs);
