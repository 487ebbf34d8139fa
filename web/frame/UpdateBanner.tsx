/** The update prompt's place in the page; it shows nothing in this build. */
export function UpdateBanner() {
  return null;
}
