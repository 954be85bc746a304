// Symbol visibility for the automation runtime.
//
// Every shared library of the project is built with hidden symbols by default; the runtime
// marks its public API with AUTOMATION_API, and a component module marks only its entry points
// with COMPONENT_ENTRY.
#pragma once

#define AUTOMATION_API __attribute__((visibility("default")))
#define COMPONENT_ENTRY extern "C" __attribute__((visibility("default")))
