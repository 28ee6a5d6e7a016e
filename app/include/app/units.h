// The countdown window and its 34 units by ID. Routines address units only by
// these IDs; the window definition declares the same units with their settings.
#pragma once

#include <cstdint>

namespace app {

// The countdown window: first argument of every property access.
inline constexpr uint32_t kCountdownWindow = 0x52010001;

namespace unit {

// The window's own unit: property accesses to the window name it.
inline constexpr uint32_t kWindowSelf = 0x06010000;

inline constexpr uint32_t 停止计时权限 = 0x16012488;
inline constexpr uint32_t 标签提示M = 0x16012451;
inline constexpr uint32_t 标签提示H = 0x16012450;
inline constexpr uint32_t 图形按钮_切换窗口 = 0x160123DD;
inline constexpr uint32_t 图形按钮_关闭 = 0x160101DE;
inline constexpr uint32_t 图形按钮_最小化 = 0x160101DF;
inline constexpr uint32_t 时钟0 = 0x1601013F;
inline constexpr uint32_t 时钟2 = 0x160100B5;
inline constexpr uint32_t 编辑框_S = 0x16010056;
inline constexpr uint32_t 编辑框_H = 0x16010054;
inline constexpr uint32_t 编辑框_M = 0x1601004F;
inline constexpr uint32_t 数字7 = 0x16010031;
inline constexpr uint32_t 数字8 = 0x16010032;
inline constexpr uint32_t 数字9 = 0x16010033;
inline constexpr uint32_t 数字10 = 0x16010034;
inline constexpr uint32_t 数字4 = 0x1601002E;
inline constexpr uint32_t 数字5 = 0x1601002F;
inline constexpr uint32_t 数字6 = 0x16010030;
inline constexpr uint32_t 数字3 = 0x1601002D;
inline constexpr uint32_t 数字2 = 0x1601002C;
inline constexpr uint32_t 外形框_设置时间 = 0x16010028;
inline constexpr uint32_t 数字1 = 0x1601002B;
inline constexpr uint32_t 透明标签2 = 0x16010023;
inline constexpr uint32_t 透明标签1 = 0x16010022;
inline constexpr uint32_t 标签_ms = 0x1601001C;
inline constexpr uint32_t 标签_S = 0x1601001B;
inline constexpr uint32_t 标签_M = 0x1601001A;
inline constexpr uint32_t 标签_H = 0x16010019;
inline constexpr uint32_t 外形框2 = 0x16010018;
inline constexpr uint32_t 图形按钮_停止计时 = 0x16010013;
inline constexpr uint32_t 图形按钮_开始计时 = 0x16010012;
inline constexpr uint32_t 外形框1 = 0x16010010;
inline constexpr uint32_t 时钟1 = 0x16010007;
inline constexpr uint32_t 标签1 = 0x16010002;

}  // namespace unit
}  // namespace app
