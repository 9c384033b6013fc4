// Tessra on the session bus as org.mpris.MediaPlayer2.tessra: the interface
// that desktop media keys, the shell's media controls and playerctl speak.
// Every request becomes one of the player controller's intents, so it logs
// what the matching button logs.
//
// Threads and who owns what (mpris_service.cpp labels every field with one):
//   program thread - start, update and stop below. It answers every call,
//                    reads the player, announces changes and writes the log.
//   bus thread     - runs the service's own GLib context. It connects to the
//                    bus, registers the objects, asks for the name, notices
//                    the bus going away and tries again later. It never
//                    touches the player or the log: what arrives, calls and
//                    lines to log alike, goes into a queue for the program
//                    thread, and the frame loop is woken (glfwPostEmptyEvent).
//                    Calls beyond what the queue holds are refused at once,
//                    so a stuck program thread costs memory only up to a cap.
//   shared         - the queue and the current connection, under one lock.
//
// Nothing here waits on the bus without a limit: the connection is made on
// the bus thread with a time limit, the name is asked for asynchronously, and
// stop gives the bus a bounded moment to take the last replies before the
// connection is closed.
#pragma once

struct GLFWwindow;

// Starts the bus thread, which connects and asks for the name; returns at
// once. Without a bus, or when the name is taken, the program thread logs one
// line a little later and Tessra runs on either way; the bus thread keeps
// trying to connect now and then while there is no bus. Call after glfwInit
// and playerCreate.
void startMprisService(GLFWwindow* window);

// Once per loop iteration, right after playerUpdate(): logs what the bus
// thread noticed, answers what came in, then announces the values that
// changed since the last call, whatever changed them. Cheap when nothing did.
void updateMprisService();

// Leaves the bus and stops the bus thread, in well under a second however the
// bus behaves. Before glfwTerminate; safe when the service never started.
void stopMprisService();
