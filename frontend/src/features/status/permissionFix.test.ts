import { describe, expect, it } from 'vitest';
import { offersPermissionFix } from './permissionFix';

describe('which refused starts offer to mend the permissions', () => {
  it.each([
    ['a tree others may change', '백엔드 폴더를 다른 사용자가 수정할 수 있어 실행하지 않습니다: /home/a/backend', true],
    ['a folder in it', '백엔드 폴더를 다른 사용자가 수정할 수 있어 실행하지 않습니다: /home/a/backend/uploads', true],
    ['a tree of another user', '백엔드 폴더의 소유자가 현재 사용자가 아니어서 실행하지 않습니다: /srv/backend', false],
    [
      'a parent others may change',
      '백엔드 폴더가 들어 있는 폴더를 다른 사용자가 수정할 수 있어 실행하지 않습니다. 이 폴더의 권한은 프로그램이 바로잡을 수 없으니 관리자에게 고쳐 달라고 하거나 백엔드 폴더를 다른 곳으로 옮기세요: /srv',
      false,
    ],
    ['no tree at all', 'backend directory not found', false],
  ])('%s', (_, refusal, offered) => {
    expect(offersPermissionFix(refusal)).toBe(offered);
  });
});
