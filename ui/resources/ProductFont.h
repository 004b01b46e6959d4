#pragma once

namespace zeq
{

// The face every product editor writes with, inside its resource archive, and its licence beside
// it. The commercial face the editors were drawn for is not available; this free light sans-serif
// takes its place under its own name.
inline constexpr const char* productFontPath = "resource/fonts/Lato-Light.ttf";
inline constexpr const char* productFontLicencePath = "resource/fonts/Lato-OFL.txt";

} // namespace zeq
