// Anchor of the UI library; the panels live in the files beside it.
