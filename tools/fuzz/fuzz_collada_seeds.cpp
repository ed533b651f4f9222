// Writes the seed corpus of the COLLADA fuzzer: the fixture writer's
// documents and a few hand-written snippets.
#include "seed_file.h"
#include "fixtures/collada_writer.h"

#include <cstdio>
#include <fstream>
#include <string>

// Writes four COLLADA documents into the folder named by the only argument, two from the fixture
// writer and two spelled out as literals. The exit code is 2 for a wrong argument count and 1 when
// a write reports failure.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = fuzzseeds::WriteSeed(folder, "libraries.dae", fixtures::collada::librariesDocument());
    // The write stands left of && so that it still runs after an earlier one failed; with ok
    // first, one failure would skip the seeds that follow.
    ok = fuzzseeds::WriteSeed(folder, "mesh.dae", fixtures::collada::meshDocument(2000, 3)) && ok;
    ok = fuzzseeds::WriteSeed(folder, "polygons.dae",
               "<COLLADA><library_geometries><geometry><mesh><polygons><ph><p>0 1 2</p><h>3 4</h></ph></polygons>"
               "<polylist><vcount>3</vcount><p>0 1 2</p></polylist></mesh></geometry></library_geometries></COLLADA>") &&
         ok;
    // The array holds a float2 next to a usertype with its own setparam, and the float4x4 has no
    // text.
    ok = fuzzseeds::WriteSeed(folder, "fx.dae",
               "<COLLADA><library_effects><effect><newparam><array length=\"2\"><float2>1 2</float2><usertype>"
               "<setparam ref=\"a\"><bool4>true</bool4></setparam></usertype></array></newparam><annotate><float4x4/>"
               "</annotate></effect></library_effects></COLLADA>") &&
         ok;
    return ok ? 0 : 1;
}
