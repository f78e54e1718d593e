#include "AnalyticsSetUp.h"

void setUpAnalytics()
{
    // No destination yet: the singleton accepts events and passes them to no one.
}
