// How many rows a list loads at a time. Its own module, so that the small
// script sending the main window's first calls can use it without the list's
// code.

export const pageSize = 200;
