#pragma once

#include "report.h"

// The two payroll report layouts: `Detail` ("Full Detail Report") over table `details` and
// `Summary` ("Timesheet Report Summary") over table `summary`. Their run-time cells start empty.
// With `doubleTime` (a run under pay rules other than "part") the detail gains each pair's double
// time and its reasons, the summary the columns "Double Time Hours" and "Double Time Earnings".
Report::Layout detailLayout(bool doubleTime = false);
Report::Layout summaryLayout(bool doubleTime = false);
