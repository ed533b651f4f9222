// Writes the seed corpus of the COLLADA fuzzer: the fixture writer's
// documents and a few hand-written snippets.
#include "fixtures/collada_writer.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {
bool write(const std::string& folder, const std::string& name, const std::string& text)
{
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = write(folder, "libraries.dae", fixtures::collada::librariesDocument());
    ok = write(folder, "mesh.dae", fixtures::collada::meshDocument(2000, 3)) && ok;
    ok = write(folder, "polygons.dae",
               "<COLLADA><library_geometries><geometry><mesh><polygons><ph><p>0 1 2</p><h>3 4</h></ph></polygons>"
               "<polylist><vcount>3</vcount><p>0 1 2</p></polylist></mesh></geometry></library_geometries></COLLADA>") &&
         ok;
    ok = write(folder, "fx.dae",
               "<COLLADA><library_effects><effect><newparam><array length=\"2\"><float2>1 2</float2><usertype>"
               "<setparam ref=\"a\"><bool4>true</bool4></setparam></usertype></array></newparam><annotate><float4x4/>"
               "</annotate></effect></library_effects></COLLADA>") &&
         ok;
    return ok ? 0 : 1;
}
