#pragma once
// GLSL sources of the OpenGL compositor of high-resolution frames.
namespace tolvane {

extern const char* const kHdGpuVertexSource;
extern const char* const kHdGpuFragmentSource;

} // namespace tolvane
