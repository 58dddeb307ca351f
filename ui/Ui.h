#pragma once
// The operator's windows. Everything here runs on the UI thread.
