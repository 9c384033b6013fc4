/*
 * Builds the scene's data in one call to setupScene, which loads the fog program, then the arrow
 * program, then refills the two vectors through the generators. The results live in globals, and
 * cleanupScene deletes the programs through those same names. All records draw from one rand()
 * sequence, so adding, removing or reordering a draw changes the values of the records after it.
 */
#include "scene/scene_content.h"

#include <cstdlib>
#include <string>

#include "base/message_log.h"
#include "scene/shader_folder.h"
#include "scene/shader_loader.h"

unsigned fogProgram = 0;
unsigned arrowProgram = 0;
std::vector<ArrowItem> arrowItems;
std::vector<FogParticle> fogParticles;

namespace {

// rand() % n as a float; the modulus is taken on the raw non-negative value.
float randomBelow(int n) { return static_cast<float>(std::rand() % n); }

}  // namespace

ArrowItem generateArrowItem(int width, int height) {
    ArrowItem item;
    item.positionX = randomBelow(width);
    item.positionY = randomBelow(50) + static_cast<float>(height);
    item.velocityX = randomBelow(50) / 100.0f + 0.05f;
    // A remainder of 49 gives -0.49 - 0.05 = -0.54 and 0 gives -0.05, so the speed is never zero.
    item.velocityY = -(randomBelow(50) / 100.0f) - 0.05f;
    item.size = randomBelow(3) + 0.5f;
    item.opacity = 0.01f;
    item.length = randomBelow(10) + 15.0f;
    item.active = false;
    return item;
}

FogParticle generateFogParticle(int width, int height) {
    FogParticle particle;
    particle.positionX = randomBelow(width);
    particle.positionY = randomBelow(height);
    particle.velocityX = randomBelow(50) / 100.0f + 2.05f;
    particle.velocityY = -(randomBelow(50) / 100.0f) - 1.05f;
    // Steps of a tenth: a remainder of 19 gives 1.9 + 0.5 = 2.4.
    particle.size = randomBelow(20) / 10.0f + 0.5f;
    particle.opacity = randomBelow(10) / 100.0f + 0.01f;
    return particle;
}

void setupScene(int width, int height) {
    logMessage("Setting up scene...");
    const std::string folder = findShaderFolder();
    fogProgram = loadShaderProgram(folder + "/fog_vertex.glsl", folder + "/fog_fragment.glsl");
    if (fogProgram == 0) {
        logMessage("Failed to load fog shader.");
        return;
    }
    arrowProgram = loadShaderProgram(folder + "/arrow_vertex.glsl", folder + "/arrow_fragment.glsl");
    if (arrowProgram == 0) {
        logMessage("Failed to load arrow shader.");
        return;
    }

    // Reached only with both programs loaded. Clearing first keeps a repeated call from adding to
    // the old sets.
    arrowItems.clear();
    fogParticles.clear();
    // Also keeps zero out of the generators, where it would be the divisor in rand() % n.
    if (width > 0 && height > 0) {
        for (int i = 0; i < kArrowItemCount; ++i) arrowItems.push_back(generateArrowItem(width, height));
        for (int i = 0; i < kFogParticleCount; ++i) fogParticles.push_back(generateFogParticle(width, height));
    }
    logMessage("Scene setup complete.");
}
