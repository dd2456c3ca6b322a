#pragma once
// Fixture of the layer check: a tree with one crossing of each kind. Nothing builds it.
