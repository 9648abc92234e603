// Another client of the X display ($DISPLAY) acting on a window of this process, found by its title: what
// `xdotool windowclose` does, and what a display going away does to a client.
#pragma once

#include <string>

namespace hosttest {

// Destroys the window. False when there is no display or no such window.
bool destroyWindowTitled(const std::string& title);
// Makes the display close the connection of the client that made the window.
bool killClientOfWindowTitled(const std::string& title);

}  // namespace hosttest
