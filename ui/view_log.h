// Opens the scan log in the system's text editor.
#pragma once

// User-interface thread.
void ViewLog();
