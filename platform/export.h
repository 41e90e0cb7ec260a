// Visibility of the platform library's public names.
#pragma once

// Plug-ins and the platform library compile with hidden visibility; every public platform
// function and class carries this mark so that one copy of the platform's state serves the
// whole process.
#define ZORV_PLAT_API __attribute__((visibility("default")))
