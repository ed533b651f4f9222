// Writes seed inputs for fuzz_nmea into the folder given: whole receiver
// cycles (GSA, GSV, GGA, RMC), broken cycles and bad checksums, each behind
// the byte that chooses the read size.
#include "fixtures/nmea_writer.h"

#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    namespace nmea = fixtures::nmea;
    std::vector<nmea::Satellite> sats;
    for (int i = 1; i <= 11; ++i)
        sats.push_back({i, 10 + i, 20 * i, 30 + i});
    std::vector<std::string> cycle = {nmea::GsaSentence({1, 2, 3, 4, 5}, 1.8, 1.0, 1.6), nmea::GgaSentence("-12.5")};
    for (const std::string& s : nmea::GsvCycle(sats))
        cycle.push_back(s);
    cycle.push_back(nmea::RmcSentence(nmea::Rmc()));
    nmea::Rmc south;
    south.latitude = -33.9;
    south.longitude = -70.6;
    south.status = 'V';
    const std::vector<std::string> odd = {nmea::RmcSentence(south), nmea::WithBadChecksum(nmea::RmcSentence(nmea::Rmc())),
                                          nmea::GsvMessage(3, 3, 11, {sats[0], sats[1], sats[2], sats[3]}),
                                          nmea::Sentence("GPRMC,,A,,,,,,,,,"), nmea::Sentence("GPGSV,1,1,00")};
    // A receiver of several systems: combined fix, one GSA per system, each
    // system's cycle, padded and with signal fields, a three-digit number.
    const std::vector<std::string> systems = {
        nmea::Sentence("GNGGA,223745.00,3806.62964,N,12237.61382,W,2,12,0.54,83.1,M,-29.5,M,,0000"),
        nmea::Sentence("GNGSA,A,3,05,07,193,,,,,,,,,,0.99,0.54,0.83,1"),
        nmea::Sentence("GNGSA,A,3,68,,,,,,,,,,,,0.99,0.54,0.83,2"),
        nmea::Sentence("GPGSV,2,1,05,05,40,100,30,07,50,200,31,13,60,300,32,193,08,299,,1"),
        nmea::Sentence("GPGSV,2,2,05,20,10,100,,,,,,,,,,,,,,1"),
        nmea::Sentence("GLGSV,1,1,02,68,10,010,20,69,11,011,21,1"),
        nmea::Sentence("GAGSV,1,1,00,7"),
        nmea::Sentence("GNRMC,223745.00,A,3806.62964,N,12237.61382,W,0.040,,110720,,,D,V"),
        nmea::Sentence("GPRMC,223745.00,A,3806.62964,N,12237.61382,W,0.040,,110720,,,D,V"),
    };
    // Receivers that say little: one run of satellite messages numbered
    // over two signals without a used list, GGA with an empty count, RMC
    // alone with both statuses, the bare message of none in view.
    const std::vector<std::string> little = {
        nmea::Sentence("GPGSV,3,1,09,01,10,100,20,02,10,100,20,03,10,100,20,04,10,100,20,1"),
        nmea::Sentence("GPGSV,3,2,09,05,10,100,20,1"),
        nmea::Sentence("GPGSV,3,3,09,01,10,100,30,02,10,100,31,03,10,100,32,05,10,100,33,8"),
        nmea::Sentence("GPGGA,123519,4807.038,N,01131.000,E,1,,,545.4,M,46.9,M,,"),
        nmea::Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"),
        nmea::Sentence("GNRMC,123519.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"),
        nmea::Sentence("GPRMC,123520,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"),
        "$GPGSV,1,1,00*79",
    };
    const std::string streams[] = {nmea::Stream(cycle), nmea::Stream(odd), "junk" + nmea::Stream(cycle) + "tail",
                                   nmea::Stream(systems), nmea::Stream(little)};
    int n = 0;
    for (const std::string& stream : streams)
        for (unsigned char chunk : {0u, 7u, 255u}) {
            std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary);
            out << char(chunk) << stream;
        }
    return 0;
}
