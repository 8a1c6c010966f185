// Application of the sun-tracking mount: the platform handles, the pin names of the board and
// the hooks that the board bring-up shares with the rest of the firmware.
#ifndef MAIN_H
#define MAIN_H

#include "stm32f1xx_hal.h"

// Pins by their board labels: the angle sensors of the two motors (analog inputs) and the
// left and right control lines of each motor (outputs, held low).
#define Motor_ADC_1_Pin GPIO_PIN_1
#define Motor_ADC_1_GPIO_Port GPIOA
#define Motor_ADC_2_Pin GPIO_PIN_2
#define Motor_ADC_2_GPIO_Port GPIOA
#define Motor_Ctrl_L2_Pin GPIO_PIN_8
#define Motor_Ctrl_L2_GPIO_Port GPIOA
#define Motor_Ctrl_R2_Pin GPIO_PIN_9
#define Motor_Ctrl_R2_GPIO_Port GPIOA
#define Motor_Ctrl_L1_Pin GPIO_PIN_10
#define Motor_Ctrl_L1_GPIO_Port GPIOA
#define Motor_Ctrl_R1_Pin GPIO_PIN_11
#define Motor_Ctrl_R1_GPIO_Port GPIOA

extern "C" {

// Peripheral handles, zero at start-up, each configured by its bring-up step. (Declarations
// only: the check for dynamic initialisation misreads them.)
// NOLINTBEGIN(bugprone-dynamic-static-initializers)
extern ADC_HandleTypeDef hadc1;
extern DMA_HandleTypeDef hdma_adc1;
extern RTC_HandleTypeDef hrtc;
extern TIM_HandleTypeDef htim3;
// NOLINTEND(bugprone-dynamic-static-initializers)

// Clock tree: system clock 72 MHz from the 8 MHz crystal.
void SystemClock_Config(void);

// Called when a platform operation of the bring-up did not return HAL_OK. Returns at once:
// bring-up carries on with its next step.
void Error_Handler(void);

}  // extern "C"

#endif  // MAIN_H
