#pragma once

#include "report.h"

// The two payroll report layouts: `Detail` ("Full Detail Report") over table `details` and
// `Summary` ("Timesheet Report Summary") over table `summary`. Their run-time cells start empty.
Report::Layout detailLayout();
Report::Layout summaryLayout();
