// The one GLFW window of the program, created at start-up and destroyed by
// glfwTerminate at shutdown. Program thread only.
#pragma once

struct GLFWwindow;

// Null before the window exists and after GLFW has terminated.
extern GLFWwindow* mainWindow;
