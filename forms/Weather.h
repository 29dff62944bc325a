// The weather of the planned flight: the three plain-text reports (METAR, short TAF, TAF)
// of each station from a public aviation-weather text service, and the tables `Weather`
// and `WeatherXAlt` the weather report template prints from.
//
// Requests go only through the main window's HTTP clients (`NMHTTP1` .. `NMHTTP3`). Report
// ages are measured against the clock service's UTC, as the service stamps its reports.
// While a fetch waits for answers the window is told it is busy, and a fetch started
// meanwhile is refused, so no second run writes the same tables at once.
#pragma once

#include <string>

#include "DateTime.h"

class IMainWindow;

// The service's base address; the report paths follow it.
inline constexpr char WeatherServiceAddress[] = "https://tgftp.nws.noaa.gov";

struct TWeatherReports {
    std::string Metar, ShortTaf, Taf;
};

// The time of issue in a report's first line: year in characters 1-4, month 6-7, day 9-10,
// "hh:mm" in 12-16 (UTC). Raises vcl::EConvertError when it is no date and time.
vcl::TDateTime ParseWeatherTimestamp(const std::string& firstLine);

// The reports of `station` (its code in capitals in the addresses): "METAR " and the
// observation, or "No Observation Available for " and the code when there is none or it is
// a day old or more (either way round); the short TAF and TAF up to their first "=", or
// empty. A failed request or a first line that is no date gives an empty text; a code that
// is not 3 or 4 letters and digits, or a fetch while another runs, gives empty texts
// without a request.
TWeatherReports FetchWeather(IMainWindow& window, const std::string& station,
                             const std::string& baseAddress = WeatherServiceAddress);

// A report on one line: line feeds and carriage returns become blanks, and runs of blanks
// one blank.
std::string NormalizeWeatherText(const std::string& text);

// Fills `Weather` (departure, destination, alternates) and `WeatherXAlt` (one record per
// extra alternate given) with the normalised reports, showing "Fetching weather data for "
// and each code in the caption and setting the five weather-done flags as each station is
// done. Refused (nothing written) while another fetch runs.
void WriteWeatherTables(IMainWindow& window, const std::string& baseAddress = WeatherServiceAddress);
