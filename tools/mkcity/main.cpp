// mkcity: generates the demo city data file, its search dictionary and its
// map project.
//
//   mkcity [--size small|medium|large|xlarge|<organisations>]
//          [--description <city.txt>] [--dictionary none|file|embedded]
//          <output.nvdat>
//
// --size names a city (small 40 organisations, medium 1000, large 10000,
// xlarge 40000: four times the large city) or gives its count of
// organisations (1 to 1000000), each with three branches; the same size
// always gives the same city.
//
// --dictionary file (the default) writes the dictionary beside the city, as
// the output path with the extension ".nvdic"; embedded stores it as the
// city file's aligned data block; none writes no dictionary.
//
// The map project is written in both forms the map view reads: the file
// beside the city (the output path with the extension ".vx") and the city
// file's "map3d" part ("map3d_map" and the graphics library "_GRAPHLIB_NG",
// which holds the city's style library "default.style" with its pictures
// and fonts). The project file's graphics library is its folder, so the
// style library's files are written beside it too.
#include "fixtures/city_dictionary.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/file_set.h"
#include "fixtures/style_library_writer.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

const char usage[] = "usage: mkcity [--size small|medium|large|xlarge|<organisations>] "
                     "[--description <city.txt>] [--dictionary none|file|embedded] <output.nvdat>\n";

bool exists(const std::string& path)
{
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace fixtures::city;
    std::string size = "small", desc = demo_description_path(), dictionary = "file", out;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            size = argv[++i];
        else if (!std::strcmp(argv[i], "--description") && i + 1 < argc)
            desc = argv[++i];
        else if (!std::strcmp(argv[i], "--dictionary") && i + 1 < argc)
            dictionary = argv[++i];
        else if (argv[i][0] != '-' && out.empty())
            out = argv[i];
        else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    const std::optional<generator_options> options = generator_options::named(size);
    if (out.empty() || !options ||
        (dictionary != "none" && dictionary != "file" && dictionary != "embedded")) {
        std::fputs(usage, stderr);
        return 2;
    }
    // The search looks for the dictionary file only beside a city file whose
    // name has an extension.
    const std::optional<std::string> dictionary_path = dictionary_path_for(out);
    if (dictionary == "file" && !dictionary_path) {
        std::fprintf(stderr, "mkcity: %s has no extension, so no dictionary file can be found beside it "
                             "(use --dictionary embedded or none)\n", out.c_str());
        return 2;
    }
    if (dictionary_path && *dictionary_path == out) {
        std::fprintf(stderr, "mkcity: %s is the name of the city's own dictionary file; "
                             "choose another extension\n", out.c_str());
        return 2;
    }
    const std::string map_path = map_project_path_for(out);
    if (map_path == out || (dictionary_path && *dictionary_path == map_path)) {
        std::fprintf(stderr, "mkcity: %s is the name of the city's own map project file; "
                             "choose another extension\n", out.c_str());
        return 2;
    }
    try {
        const description d = read_description(desc);
        const city_data data = generate(d, *options);
        std::optional<bytes> image;
        if (dictionary != "none") {
            const auto raw = dictionary_image(data);
            image = bytes(raw.begin(), raw.end());
        }
        const bytes map = city_map_file(data);
        const bytes file = generate_file(d, data, dictionary == "embedded" ? image : std::nullopt,
                                         map3d_part(map, fixtures::DemoCityStyleLibrary().parts()));
        // The city first, then its map project and its dictionary: the map
        // view and the search take the files beside the city, so no stop may
        // leave one beside a city it does not belong to (file_set.h).
        fixtures::files::FileSet files;
        files.emplace_back(out, &file);
        // The map project file reads its graphics library from its own
        // folder: the style library goes beside it.
        const auto slash = out.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string(".") : out.substr(0, slash);
        const auto library = fixtures::DemoCityStyleLibrary().parts();
        for (const auto& part : library)
            files.emplace_back(folder + "/" + part.first, &part.second);
        files.emplace_back(map_path, &map);
        if (dictionary == "file")
            files.emplace_back(*dictionary_path, &*image);
        if (!fixtures::files::write_set(files))
            return 1;
        std::printf("%s: %zu bytes\n", out.c_str(), file.size());
        std::printf("%s: %zu bytes\n", map_path.c_str(), map.size());
        if (dictionary == "file")
            std::printf("%s: %zu bytes\n", dictionary_path->c_str(), image->size());
        else if (dictionary_path && exists(*dictionary_path))
            // The search prefers a dictionary file beside the city to the
            // embedded one (or to none); an older one is left to the user.
            std::fprintf(stderr, "mkcity: warning: %s lies beside the city and will be used instead of %s\n",
                         dictionary_path->c_str(),
                         dictionary == "embedded" ? "the embedded dictionary" : "no dictionary");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkcity: %s\n", e.what());
        return 1;
    }
    return 0;
}
