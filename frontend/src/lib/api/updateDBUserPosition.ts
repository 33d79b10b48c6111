import { call } from '../bridge';

export const updateDBUserPosition = (id: string, position: string) => call<void>('UpdateDBUserPosition', id, position);
