// MuJoCo's compile of an MJCF file and nothing else, for comparing the peak memory of a whole
// process with `quarn eval`: mujoco_load FILE prints the body and joint counts of the compiled
// model, or MuJoCo's error and exit status 1.
#include <cstdio>

#include <mujoco/mujoco.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mujoco_load FILE.xml\n");
        return 2;
    }
    char error[1000] = "";
    mjModel* model = mj_loadXML(argv[1], nullptr, error, sizeof error);
    if (!model) {
        std::fprintf(stderr, "%s\n", error);
        return 1;
    }
    std::printf("bodies %d, joints %d\n", model->nbody, model->njnt);
    mj_deleteModel(model);
    return 0;
}
