#pragma once

namespace benchinput {

// Fakes /dev/input/event0..event<count - 1> with umockdev, as keyboards and mice (no game
// controller among them): a desktop's input devices, all opened by a listing of game
// controllers. Needs the umockdev preload library (run under umockdev-wrapper); false, with a
// message, where it is not there or the nodes could not be made.
bool fakeInputNodes(int count);

} // namespace benchinput
