#pragma once

#include <QString>

// The system's product version ("10.6.8") as sw_vers reports it, or empty text.
QString OsProductVersion();
