// Tessra on the session bus as org.mpris.MediaPlayer2.tessra: the interface
// that desktop media keys, the shell's media controls and playerctl speak.
// Every request becomes one of the player controller's intents, so it logs
// what the matching button logs.
//
// Threads: a bus thread runs the GLib context the service's objects answer
// on; it only queues what arrives and wakes the frame loop
// (glfwPostEmptyEvent). Everything else, the player included, happens on the
// program thread in updateMprisService().
#pragma once

struct GLFWwindow;

// Connects to the session bus and asks for the name. Without a bus, or when
// the name is taken, logs one line and leaves the service off; Tessra runs on
// either way. Call after glfwInit and playerCreate.
void startMprisService(GLFWwindow* window);

// Once per loop iteration, right after playerUpdate(): answers what came in,
// then announces the values that changed since the last call, whatever
// changed them. Cheap when nothing did.
void updateMprisService();

// Leaves the bus and stops the bus thread. Before glfwTerminate; safe when the
// service never started.
void stopMprisService();
