// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.
// function 0x080000C0 mode=arm end=0x08000104
#include "overlay_runtime_arm.h"

#ifdef _WIN32
#define OVL_DLLEXPORT __declspec(dllexport)
#else
#define OVL_DLLEXPORT __attribute__((visibility("default")))
#endif
#ifdef __cplusplus
#define OVL_EXPORT extern "C" OVL_DLLEXPORT
#else
#define OVL_EXPORT OVL_DLLEXPORT
#endif

const GbaOverlayCallbacks* g_ovl = 0;
OVL_EXPORT uint32_t overlay_abi(void) { return 7u; }
OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }

OVL_EXPORT void func_080000C0(void) {
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x080000C4u: goto L_080000C4;
        case 0x080000C8u: goto L_080000C8;
        case 0x080000CCu: goto L_080000CC;
        case 0x080000D0u: goto L_080000D0;
        case 0x080000D4u: goto L_080000D4;
        case 0x080000D8u: goto L_080000D8;
        case 0x080000DCu: goto L_080000DC;
        case 0x080000E0u: goto L_080000E0;
        case 0x080000E4u: goto L_080000E4;
        case 0x080000E8u: goto L_080000E8;
        case 0x080000ECu: goto L_080000EC;
        case 0x080000F0u: goto L_080000F0;
        case 0x080000F4u: goto L_080000F4;
        case 0x080000F8u: goto L_080000F8;
        case 0x080000FCu: goto L_080000FC;
        case 0x08000100u: goto L_08000100;
        default: break;
        }
    }
    if (gba_mod_function_entry(0x080000C0u, 0u, &g_cpu)) return;
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x080000C0u);
    /* 080000C0  080000c0 A msr cpsr_c,#0xd2 */
    {
    g_cpu.R[15] = 0x080000C0u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000C0 = 1u + (uint32_t)g_runtime_waits.s32[8];
    uint32_t _msrv_080000C0;
    _msrv_080000C0 = 0x000000D2u;
    runtime_msr_cpsr(_msrv_080000C0, 1u);
    g_cpu.R[15] = 0x080000C4u;
    runtime_tick(_cyc_080000C0);
    }
L_080000C4:
    /* 080000C4  080000c4 A ldr r13,[r15,#0x68] */
    {
    g_cpu.R[15] = 0x080000C4u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000C4 = 2u + (uint32_t)g_runtime_waits.n32[8];
    uint32_t _base_080000C4 = 0x080000CCu;
    uint32_t _off_080000C4;
    _off_080000C4 = 0x00000068u;
    uint32_t _ea_080000C4 = _base_080000C4 + _off_080000C4;
    uint32_t _post_080000C4 = _base_080000C4 + _off_080000C4;
    uint32_t _mc_080000C4 = runtime_mem_cycles(_ea_080000C4, 4u, 0u);
    _cyc_080000C4 += _mc_080000C4;
    _cyc_080000C4 += runtime_prefetch_adjust(_mc_080000C4 + 1u, _ea_080000C4, 0x080000C4u, 0u);
    uint32_t _v_080000C4;
    { uint32_t _w = bus_read_u32(_ea_080000C4 & ~3u); uint32_t _rot = (_ea_080000C4 & 3u) * 8u; _v_080000C4 = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }
    g_cpu.R[13] = _v_080000C4;
    g_cpu.R[15] = 0x080000C8u;
    runtime_tick(_cyc_080000C4);
    }
L_080000C8:
    /* 080000C8  080000c8 A msr cpsr_c,#0xd3 */
    {
    g_cpu.R[15] = 0x080000C8u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000C8 = 1u + (uint32_t)g_runtime_waits.s32[8];
    uint32_t _msrv_080000C8;
    _msrv_080000C8 = 0x000000D3u;
    runtime_msr_cpsr(_msrv_080000C8, 1u);
    g_cpu.R[15] = 0x080000CCu;
    runtime_tick(_cyc_080000C8);
    }
L_080000CC:
    /* 080000CC  080000cc A ldr r13,[r15,#0x64] */
    {
    g_cpu.R[15] = 0x080000CCu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000CC = 2u + (uint32_t)g_runtime_waits.n32[8];
    uint32_t _base_080000CC = 0x080000D4u;
    uint32_t _off_080000CC;
    _off_080000CC = 0x00000064u;
    uint32_t _ea_080000CC = _base_080000CC + _off_080000CC;
    uint32_t _post_080000CC = _base_080000CC + _off_080000CC;
    uint32_t _mc_080000CC = runtime_mem_cycles(_ea_080000CC, 4u, 0u);
    _cyc_080000CC += _mc_080000CC;
    _cyc_080000CC += runtime_prefetch_adjust(_mc_080000CC + 1u, _ea_080000CC, 0x080000CCu, 0u);
    uint32_t _v_080000CC;
    { uint32_t _w = bus_read_u32(_ea_080000CC & ~3u); uint32_t _rot = (_ea_080000CC & 3u) * 8u; _v_080000CC = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }
    g_cpu.R[13] = _v_080000CC;
    g_cpu.R[15] = 0x080000D0u;
    runtime_tick(_cyc_080000CC);
    }
L_080000D0:
    /* 080000D0  080000d0 A msr cpsr_c,#0x1f */
    {
    g_cpu.R[15] = 0x080000D0u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000D0 = 1u + (uint32_t)g_runtime_waits.s32[8];
    uint32_t _msrv_080000D0;
    _msrv_080000D0 = 0x0000001Fu;
    runtime_msr_cpsr(_msrv_080000D0, 1u);
    g_cpu.R[15] = 0x080000D4u;
    runtime_tick(_cyc_080000D0);
    }
L_080000D4:
    /* 080000D4  080000d4 A ldr r13,[r15,#0x60] */
    {
    g_cpu.R[15] = 0x080000D4u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000D4 = 2u + (uint32_t)g_runtime_waits.n32[8];
    uint32_t _base_080000D4 = 0x080000DCu;
    uint32_t _off_080000D4;
    _off_080000D4 = 0x00000060u;
    uint32_t _ea_080000D4 = _base_080000D4 + _off_080000D4;
    uint32_t _post_080000D4 = _base_080000D4 + _off_080000D4;
    uint32_t _mc_080000D4 = runtime_mem_cycles(_ea_080000D4, 4u, 0u);
    _cyc_080000D4 += _mc_080000D4;
    _cyc_080000D4 += runtime_prefetch_adjust(_mc_080000D4 + 1u, _ea_080000D4, 0x080000D4u, 0u);
    uint32_t _v_080000D4;
    { uint32_t _w = bus_read_u32(_ea_080000D4 & ~3u); uint32_t _rot = (_ea_080000D4 & 3u) * 8u; _v_080000D4 = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }
    g_cpu.R[13] = _v_080000D4;
    g_cpu.R[15] = 0x080000D8u;
    runtime_tick(_cyc_080000D4);
    }
L_080000D8:
    /* 080000D8  080000d8 A ldr r0,[r15,#0x60] */
    {
    g_cpu.R[15] = 0x080000D8u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000D8 = 2u + (uint32_t)g_runtime_waits.n32[8];
    uint32_t _base_080000D8 = 0x080000E0u;
    uint32_t _off_080000D8;
    _off_080000D8 = 0x00000060u;
    uint32_t _ea_080000D8 = _base_080000D8 + _off_080000D8;
    uint32_t _post_080000D8 = _base_080000D8 + _off_080000D8;
    uint32_t _mc_080000D8 = runtime_mem_cycles(_ea_080000D8, 4u, 0u);
    _cyc_080000D8 += _mc_080000D8;
    _cyc_080000D8 += runtime_prefetch_adjust(_mc_080000D8 + 1u, _ea_080000D8, 0x080000D8u, 0u);
    uint32_t _v_080000D8;
    { uint32_t _w = bus_read_u32(_ea_080000D8 & ~3u); uint32_t _rot = (_ea_080000D8 & 3u) * 8u; _v_080000D8 = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }
    g_cpu.R[0] = _v_080000D8;
    g_cpu.R[15] = 0x080000DCu;
    runtime_tick(_cyc_080000D8);
    }
L_080000DC:
    /* 080000DC  080000dc A ldr r1,[r15,#0x60] */
    {
    g_cpu.R[15] = 0x080000DCu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000DC = 2u + (uint32_t)g_runtime_waits.n32[8];
    uint32_t _base_080000DC = 0x080000E4u;
    uint32_t _off_080000DC;
    _off_080000DC = 0x00000060u;
    uint32_t _ea_080000DC = _base_080000DC + _off_080000DC;
    uint32_t _post_080000DC = _base_080000DC + _off_080000DC;
    uint32_t _mc_080000DC = runtime_mem_cycles(_ea_080000DC, 4u, 0u);
    _cyc_080000DC += _mc_080000DC;
    _cyc_080000DC += runtime_prefetch_adjust(_mc_080000DC + 1u, _ea_080000DC, 0x080000DCu, 0u);
    uint32_t _v_080000DC;
    { uint32_t _w = bus_read_u32(_ea_080000DC & ~3u); uint32_t _rot = (_ea_080000DC & 3u) * 8u; _v_080000DC = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }
    g_cpu.R[1] = _v_080000DC;
    g_cpu.R[15] = 0x080000E0u;
    runtime_tick(_cyc_080000DC);
    }
L_080000E0:
    /* 080000E0  080000e0 A ldr r2,[r15,#0x60] */
    {
    g_cpu.R[15] = 0x080000E0u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000E0 = 2u + (uint32_t)g_runtime_waits.n32[8];
    uint32_t _base_080000E0 = 0x080000E8u;
    uint32_t _off_080000E0;
    _off_080000E0 = 0x00000060u;
    uint32_t _ea_080000E0 = _base_080000E0 + _off_080000E0;
    uint32_t _post_080000E0 = _base_080000E0 + _off_080000E0;
    uint32_t _mc_080000E0 = runtime_mem_cycles(_ea_080000E0, 4u, 0u);
    _cyc_080000E0 += _mc_080000E0;
    _cyc_080000E0 += runtime_prefetch_adjust(_mc_080000E0 + 1u, _ea_080000E0, 0x080000E0u, 0u);
    uint32_t _v_080000E0;
    { uint32_t _w = bus_read_u32(_ea_080000E0 & ~3u); uint32_t _rot = (_ea_080000E0 & 3u) * 8u; _v_080000E0 = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }
    g_cpu.R[2] = _v_080000E0;
    g_cpu.R[15] = 0x080000E4u;
    runtime_tick(_cyc_080000E0);
    }
L_080000E4:
    /* 080000E4  080000e4 A bl 0x08000120 */
    {
    g_cpu.R[15] = 0x080000E4u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000E4 = 3u + (uint32_t)g_runtime_waits.s32[8];
    g_cpu.R[14] = 0x080000E8u;
    g_cpu.R[15] = 0x08000120u;
    _cyc_080000E4 += (uint32_t)g_runtime_waits.n32[8] + (uint32_t)g_runtime_waits.s32[8];
    runtime_call_push_return(0x080000E8u);
    runtime_tick(_cyc_080000E4);
    _cyc_080000E4 = 0u;
    runtime_dispatch(0x08000120u);
    if (g_cpu.R[15] != 0x080000E8u) { runtime_call_cancel_return(0x080000E8u); return; }
    g_cpu.R[15] = 0x080000E8u;
    runtime_tick(_cyc_080000E4);
    }
L_080000E8:
    /* 080000E8  080000e8 A ldr r0,[r15,#0x5c] */
    {
    g_cpu.R[15] = 0x080000E8u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000E8 = 2u + (uint32_t)g_runtime_waits.n32[8];
    uint32_t _base_080000E8 = 0x080000F0u;
    uint32_t _off_080000E8;
    _off_080000E8 = 0x0000005Cu;
    uint32_t _ea_080000E8 = _base_080000E8 + _off_080000E8;
    uint32_t _post_080000E8 = _base_080000E8 + _off_080000E8;
    uint32_t _mc_080000E8 = runtime_mem_cycles(_ea_080000E8, 4u, 0u);
    _cyc_080000E8 += _mc_080000E8;
    _cyc_080000E8 += runtime_prefetch_adjust(_mc_080000E8 + 1u, _ea_080000E8, 0x080000E8u, 0u);
    uint32_t _v_080000E8;
    { uint32_t _w = bus_read_u32(_ea_080000E8 & ~3u); uint32_t _rot = (_ea_080000E8 & 3u) * 8u; _v_080000E8 = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }
    g_cpu.R[0] = _v_080000E8;
    g_cpu.R[15] = 0x080000ECu;
    runtime_tick(_cyc_080000E8);
    }
L_080000EC:
    /* 080000EC  080000ec A ldr r1,[r15,#0x5c] */
    {
    g_cpu.R[15] = 0x080000ECu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000EC = 2u + (uint32_t)g_runtime_waits.n32[8];
    uint32_t _base_080000EC = 0x080000F4u;
    uint32_t _off_080000EC;
    _off_080000EC = 0x0000005Cu;
    uint32_t _ea_080000EC = _base_080000EC + _off_080000EC;
    uint32_t _post_080000EC = _base_080000EC + _off_080000EC;
    uint32_t _mc_080000EC = runtime_mem_cycles(_ea_080000EC, 4u, 0u);
    _cyc_080000EC += _mc_080000EC;
    _cyc_080000EC += runtime_prefetch_adjust(_mc_080000EC + 1u, _ea_080000EC, 0x080000ECu, 0u);
    uint32_t _v_080000EC;
    { uint32_t _w = bus_read_u32(_ea_080000EC & ~3u); uint32_t _rot = (_ea_080000EC & 3u) * 8u; _v_080000EC = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }
    g_cpu.R[1] = _v_080000EC;
    g_cpu.R[15] = 0x080000F0u;
    runtime_tick(_cyc_080000EC);
    }
L_080000F0:
    /* 080000F0  080000f0 A ldr r2,[r15,#0x5c] */
    {
    g_cpu.R[15] = 0x080000F0u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000F0 = 2u + (uint32_t)g_runtime_waits.n32[8];
    uint32_t _base_080000F0 = 0x080000F8u;
    uint32_t _off_080000F0;
    _off_080000F0 = 0x0000005Cu;
    uint32_t _ea_080000F0 = _base_080000F0 + _off_080000F0;
    uint32_t _post_080000F0 = _base_080000F0 + _off_080000F0;
    uint32_t _mc_080000F0 = runtime_mem_cycles(_ea_080000F0, 4u, 0u);
    _cyc_080000F0 += _mc_080000F0;
    _cyc_080000F0 += runtime_prefetch_adjust(_mc_080000F0 + 1u, _ea_080000F0, 0x080000F0u, 0u);
    uint32_t _v_080000F0;
    { uint32_t _w = bus_read_u32(_ea_080000F0 & ~3u); uint32_t _rot = (_ea_080000F0 & 3u) * 8u; _v_080000F0 = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }
    g_cpu.R[2] = _v_080000F0;
    g_cpu.R[15] = 0x080000F4u;
    runtime_tick(_cyc_080000F0);
    }
L_080000F4:
    /* 080000F4  080000f4 A bl 0x08000120 */
    {
    g_cpu.R[15] = 0x080000F4u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000F4 = 3u + (uint32_t)g_runtime_waits.s32[8];
    g_cpu.R[14] = 0x080000F8u;
    g_cpu.R[15] = 0x08000120u;
    _cyc_080000F4 += (uint32_t)g_runtime_waits.n32[8] + (uint32_t)g_runtime_waits.s32[8];
    runtime_call_push_return(0x080000F8u);
    runtime_tick(_cyc_080000F4);
    _cyc_080000F4 = 0u;
    runtime_dispatch(0x08000120u);
    if (g_cpu.R[15] != 0x080000F8u) { runtime_call_cancel_return(0x080000F8u); return; }
    g_cpu.R[15] = 0x080000F8u;
    runtime_tick(_cyc_080000F4);
    }
L_080000F8:
    /* 080000F8  080000f8 A ldr r1,[r15,#0x58] */
    {
    g_cpu.R[15] = 0x080000F8u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000F8 = 2u + (uint32_t)g_runtime_waits.n32[8];
    uint32_t _base_080000F8 = 0x08000100u;
    uint32_t _off_080000F8;
    _off_080000F8 = 0x00000058u;
    uint32_t _ea_080000F8 = _base_080000F8 + _off_080000F8;
    uint32_t _post_080000F8 = _base_080000F8 + _off_080000F8;
    uint32_t _mc_080000F8 = runtime_mem_cycles(_ea_080000F8, 4u, 0u);
    _cyc_080000F8 += _mc_080000F8;
    _cyc_080000F8 += runtime_prefetch_adjust(_mc_080000F8 + 1u, _ea_080000F8, 0x080000F8u, 0u);
    uint32_t _v_080000F8;
    { uint32_t _w = bus_read_u32(_ea_080000F8 & ~3u); uint32_t _rot = (_ea_080000F8 & 3u) * 8u; _v_080000F8 = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }
    g_cpu.R[1] = _v_080000F8;
    g_cpu.R[15] = 0x080000FCu;
    runtime_tick(_cyc_080000F8);
    }
L_080000FC:
    /* 080000FC  080000fc A ldr r2,[r15,#0x58] */
    {
    g_cpu.R[15] = 0x080000FCu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_080000FC = 2u + (uint32_t)g_runtime_waits.n32[8];
    uint32_t _base_080000FC = 0x08000104u;
    uint32_t _off_080000FC;
    _off_080000FC = 0x00000058u;
    uint32_t _ea_080000FC = _base_080000FC + _off_080000FC;
    uint32_t _post_080000FC = _base_080000FC + _off_080000FC;
    uint32_t _mc_080000FC = runtime_mem_cycles(_ea_080000FC, 4u, 0u);
    _cyc_080000FC += _mc_080000FC;
    _cyc_080000FC += runtime_prefetch_adjust(_mc_080000FC + 1u, _ea_080000FC, 0x080000FCu, 0u);
    uint32_t _v_080000FC;
    { uint32_t _w = bus_read_u32(_ea_080000FC & ~3u); uint32_t _rot = (_ea_080000FC & 3u) * 8u; _v_080000FC = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }
    g_cpu.R[2] = _v_080000FC;
    g_cpu.R[15] = 0x08000100u;
    runtime_tick(_cyc_080000FC);
    }
L_08000100:
    /* 08000100  08000100 A mov r3,#0x0 */
    {
    g_cpu.R[15] = 0x08000100u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    uint32_t _cyc_08000100 = 1u + (uint32_t)g_runtime_waits.s32[8];
    uint32_t _r_08000100;
    _r_08000100 = 0x00000000u;
    g_cpu.R[3] = _r_08000100;
    g_cpu.R[15] = 0x08000104u;
    runtime_tick(_cyc_08000100);
    }
    /* fall-through to 0x08000104 */
    g_cpu.R[15] = 0x08000104u;
    TOLVANE_TAIL_DISPATCH(0x08000104u);
}
