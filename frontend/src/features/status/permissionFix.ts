// Which refusals of a start the page can mend itself: a backend tree that others may change
// and that the user owns. A tree of another user, or a folder above the tree that others may
// change, is refused in other words and gets no button: the program cannot mend those.

export const FIX_PERMISSIONS_LABEL = '권한 바로잡기';

/** The program's refusal of a tree, or a folder in it, that others may change. */
const FIXABLE_REFUSAL = '백엔드 폴더를 다른 사용자가 수정할 수 있어 실행하지 않습니다: ';

/** Long enough to read the folder's path and decide; the plain error's 4 s is not. */
export const FIX_OFFER_DURATION_MS = 30_000;

export function offersPermissionFix(refusal: string): boolean {
  return refusal.startsWith(FIXABLE_REFUSAL);
}
