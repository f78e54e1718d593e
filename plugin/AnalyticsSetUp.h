#pragma once

// Gives the framework's analytics singleton its destination, user identifier
// and user properties. Called by every processor construction before the
// processor logs its first usage events.
void setUpAnalytics();
