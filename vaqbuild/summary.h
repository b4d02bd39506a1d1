// The report of the database just built, read back from its header.
#pragma once

void PrintSummaryReport();
